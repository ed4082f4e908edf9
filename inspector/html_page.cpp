/*
 * Writes one self-contained HTML page about a GIF, piece by piece and straight to the output, so
 * the order of calls is the order of the markup. The page starts with begin, goes on with the
 * frames and findings sections, then the map, the block data and end. Each begin_ call opens
 * elements that its end_ partner closes, and end_map also closes the main element, so the other
 * sections must come before it. Text from the file goes through put_html_text in markup and
 * put_script_string in JSON, while pictures pass through Base64Sink into data URLs. Little is kept
 * between calls: the file size, the map's marks and the comma state of the JSON.
 */
#include "inspector/html_page.h"

#include <algorithm>

#include "inspector/html_assets.h"
#include "inspector/png_writer.h"

namespace inspector {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Any value above 3 falls through to the last return, so 4 to 7, which a three-bit field can also
// hold, read as reserved.
std::string_view disposal_words(unsigned d) {
  switch (d) {
    case 0:
      return "none given";
    case 1:
      return "keep";
    case 2:
      return "restore to background";
    case 3:
      return "restore to previous";
  }
  return "reserved";
}

// The kinds of block the map colours, with their names in the legend.
struct Kind {
  std::string_view kind, words;
};
// Each kind here needs a matching k- rule in kPageStyle, or its bars and its legend swatch have no
// colour. The legend prints this whole table in this order, whether or not the file has such
// blocks. "mixed" is for a bar that stands for blocks of different kinds.
constexpr Kind kKinds[] = {
    {"header", "Header"},
    {"logical_screen", "Logical Screen Descriptor"},
    {"color_table", "color table"},
    {"graphic_control", "graphic control"},
    {"comment", "comment"},
    {"application", "application"},
    {"plain_text", "plain text"},
    {"extension", "other extension"},
    {"image", "Image Descriptor"},
    {"image_data", "image data"},
    {"trailer", "Trailer"},
    {"unexpected", "bytes of no block"},
    {"mixed", "blocks of several kinds"},
};

// A kind as a class name: letters and _ only, whatever the listing said.
std::string kind_class(std::string_view kind) {
  std::string c;
  for (const char ch : kind) {
    // The result is put into class attributes without escaping, so a quote, space or bracket must
    // not get through. For example plain_text stays as it is, while Image-2 becomes mage.
    if ((ch >= 'a' && ch <= 'z') || ch == '_') c += ch;
  }
  return c;
}

}  // namespace

// Fits both element content and quoted attribute values, since both kinds of quote are replaced.
// Unchanged stretches are put in one piece: for a<b the loop puts "a" and "&lt;" at index 1, moves
// run to 2, and the last put writes "b". Bytes from 0x80 up pass through, which keeps UTF-8
// sequences whole.
void put_html_text(textout::TextOut& out, std::string_view text) {
  std::size_t run = 0;  // bytes of `text` put as they are
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::string_view entity;
    // Must be declared in the loop body, outside the switch, because entity may be a view of it
    // until it is put below.
    char escape[4] = {'\\', 'x', kHexDigits[c >> 4], kHexDigits[c & 15]};
    switch (c) {
      case '&':
        entity = "&amp;";
        break;
      case '<':
        entity = "&lt;";
        break;
      case '>':
        entity = "&gt;";
        break;
      case '"':
        entity = "&quot;";
        break;
      case '\'':
        entity = "&#39;";
        break;
      default:
        // Control bytes other than tab and newline become visible text, so 0x07 shows as \x07 and
        // a carriage return as \x0D.
        if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7F) entity = {escape, 4};
    }
    if (entity.empty()) continue;
    out.put(text.substr(run, i - run));
    out.put(entity);
    run = i + 1;
  }
  out.put(text.substr(run));
}

void put_script_string(textout::TextOut& out, std::string_view text) {
  out.put('"');
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\' && c != '<' && c != '>' && c != '&' && c != 0x7F)
      continue;
    out.put(text.substr(run, i - run));
    if (c == '"' || c == '\\') {
      out.put('\\');
      out.put(static_cast<char>(c));
    } else {
      const char u[6] = {'\\', 'u', '0', '0', kHexDigits[c >> 4], kHexDigits[c & 15]};
      out.put({u, 6});
    }
    run = i + 1;
  }
  out.put(text.substr(run));
  out.put('"');
}

// Encodes a stream whose pieces may be cut anywhere. Up to two bytes that do not fill a group of
// three wait in held_ for the next call: after a write of 4 bytes one group is out and one byte is
// held, and a following write of 2 completes the second group. The caller must call finish after
// the last write, or the held bytes are lost.
bool Base64Sink::write(std::span<const std::uint8_t> bytes) {
  constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::size_t i = 0;
  while (used_ != 0 && used_ < 3 && i < bytes.size()) held_[used_++] = bytes[i++];
  // Splits 24 bits into four digits of 6 bits. The bytes 4D 61 6E give 19, 22, 5 and 46, which are
  // T, W, F and u.
  const auto put_group = [&](const std::uint8_t* g) {
    char* p = out_.reserve(4);
    p[0] = kDigits[g[0] >> 2];
    p[1] = kDigits[((g[0] & 3) << 4) | (g[1] >> 4)];
    p[2] = kDigits[((g[1] & 15) << 2) | (g[2] >> 6)];
    p[3] = kDigits[g[2] & 63];
    out_.commit(p + 4);
  };
  // If the group is still not full here, the input has run out, so the two loops below do nothing
  // and the held bytes stay for the next call.
  if (used_ == 3) {
    put_group(held_);
    used_ = 0;
  }
  for (; i + 3 <= bytes.size(); i += 3) put_group(bytes.data() + i);
  while (i < bytes.size()) held_[used_++] = bytes[i++];
  return true;
}

// Pads the last group to four characters: 4D alone gives TQ==, and 4D 61 gives TWE=. With nothing
// held it writes nothing, so input in whole groups of three gets no padding, and a second call
// does no harm.
void Base64Sink::finish() {
  if (used_ == 0) return;
  constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const std::uint8_t a = held_[0], b = used_ > 1 ? held_[1] : 0;
  char p[4] = {kDigits[a >> 2], kDigits[((a & 3) << 4) | (b >> 4)],
               used_ > 1 ? kDigits[(b & 15) << 2] : '=', '='};
  out_.put({p, 4});
  used_ = 0;
}

// Shrinks so that the longer side becomes `side`, and never enlarges: 400 x 100 with a side of 160
// becomes 160 x 40, while a smaller picture is copied pixel for pixel. Each output pixel is one
// source pixel, not a blend, so no colours appear that the frame lacks. `rgba` must hold width *
// height pixels of 4 bytes.
void scale_to_fit(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                  std::uint32_t side, Picture& out) {
  const std::uint32_t longer = std::max(width, height);
  std::uint32_t w = width, h = height;
  if (longer > side) {
    // The product is taken in 64 bits because it can pass 32. The lower bound of 1 keeps a very
    // thin picture from vanishing: 1000 x 2 with a side of 160 would otherwise get a height of 320
    // / 1000 = 0.
    w = std::max<std::uint32_t>(1,
                                static_cast<std::uint32_t>(std::uint64_t{width} * side / longer));
    h = std::max<std::uint32_t>(1,
                                static_cast<std::uint32_t>(std::uint64_t{height} * side / longer));
  }
  out.width = w;
  out.height = h;
  out.rgba.resize(std::size_t{w} * h * 4);
  for (std::uint32_t y = 0; y < h; ++y) {
    // The source row under the centre of output row y, that is (y + 0.5) * height / h in whole
    // numbers. From 400 down to 160, index 0 reads 1 and index 159 reads 319 * 400 / 320 = 398, so
    // the result stays below the source size. At equal sizes it is y itself.
    const std::uint64_t sy = (std::uint64_t{y} * 2 + 1) * height / (std::uint64_t{h} * 2);
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::uint64_t sx = (std::uint64_t{x} * 2 + 1) * width / (std::uint64_t{w} * 2);
      std::copy_n(rgba.data() + (sy * width + sx) * 4, 4,
                  out.rgba.data() + (std::size_t{y} * w + x) * 4);
    }
  }
}

void HtmlPage::put_number(std::uint64_t v) { out_.put(std::to_string(v)); }

void HtmlPage::begin(const PageSummary& s) {
  size_ = s.size;
  // The policy lets the page load nothing but data: images and use only inline style and script.
  // The inline permission for styles also covers the style attributes that size the bars and place
  // the marks. Anything new that the page has to load needs its own directive here, or the browser
  // refuses it.
  out_.put(
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
      "img-src data:; style-src 'unsafe-inline'; script-src 'unsafe-inline'\">\n<title>");
  put_html_text(out_, s.name);
  out_.put(" - GIF page</title>\n<style>");
  out_.put(kPageStyle);
  out_.put("</style>\n</head>\n<body>\n<header><h1>");
  put_html_text(out_, s.name);
  out_.put(
      "</h1></header>\n<main>\n<section id=\"summary\"><h2>Summary</h2>\n"
      "<dl class=\"summary\">\n<dt>Size</dt><dd>");
  put_number(s.size);
  out_.put(s.size == 1 ? " byte" : " bytes");
  out_.put("</dd>\n<dt>Screen</dt><dd>");
  if (s.width && s.height) {
    put_number(*s.width);
    out_.put(" x ");
    put_number(*s.height);
  } else {
    out_.put("none: the file ends before its Logical Screen Descriptor");
  }
  out_.put("</dd>\n<dt>Version</dt><dd>");
  put_html_text(out_, s.version.empty() ? "none" : s.version);
  out_.put("</dd>\n<dt>Frames</dt><dd id=\"frame-count\" data-frames=\"");
  put_number(s.shown_frames);
  out_.put("\">");
  put_number(s.shown_frames);
  out_.put(" shown (browser profile), of ");
  put_number(s.images);
  out_.put(s.images == 1 ? " image" : " images");
  out_.put("</dd>\n<dt>Time shown</dt><dd>");
  // Hundredths of a second, written with two decimals by taking the digits apart, so that a zero
  // after the point is kept: 205 gives 2, 0 and 5, hence 2.05.
  out_.put(std::to_string(s.shown_time / 100) + "." + std::to_string(s.shown_time % 100 / 10) +
           std::to_string(s.shown_time % 10));
  out_.put(" s</dd>\n<dt>Loops</dt><dd>");
  put_html_text(out_, s.loop);
  out_.put("</dd>\n<dt>Trailer</dt><dd>");
  out_.put(s.trailer ? "present" : "<span class=\"warn\">missing</span>");
  out_.put("</dd>\n<dt>Result</dt><dd>");
  put_number(s.result);
  if (!s.result_meaning.empty()) {
    out_.put(": ");
    put_html_text(out_, s.result_meaning);
  }
  out_.put("</dd>\n<dt>Findings</dt><dd><span");
  if (s.errors > 0) out_.put(" class=\"bad\"");
  out_.put(">");
  put_number(s.errors);
  out_.put(s.errors == 1 ? " error" : " errors");
  out_.put("</span>, ");
  put_number(s.warnings);
  out_.put(s.warnings == 1 ? " warning, " : " warnings, ");
  put_number(s.notes);
  out_.put(s.notes == 1 ? " note" : " notes");
  out_.put("</dd>\n</dl>\n</section>\n");
}

// The buttons start disabled and the stage hidden; the page's script enables the buttons only when
// the first frame has a picture, so they stay inert where scripts do not run. The list is opened
// even when why_none explains that there are no pictures, because end_frames always closes it.
void HtmlPage::begin_frames(std::uint64_t frames, std::string_view why_none) {
  out_.put("<section id=\"frames\"><h2>Frames as shown</h2>\n");
  out_.put(
      "<p class=\"controls\"><button type=\"button\" id=\"play\" aria-pressed=\"false\" "
      "disabled>Play</button> <button type=\"button\" id=\"prev\" disabled>Previous"
      "</button> <button type=\"button\" id=\"next\" disabled>Next</button> "
      "<span id=\"now\" aria-live=\"polite\"></span></p>\n"
      "<div id=\"stage\" hidden><img id=\"player\" alt=\"\"></div>\n");
  if (!why_none.empty()) {
    out_.put("<p class=\"no-pictures\">");
    put_html_text(out_, why_none);
    out_.put("</p>\n");
  }
  out_.put("<ol class=\"frames\" data-frames=\"");
  put_number(frames);
  out_.put("\">\n");
}

// The PNG is encoded straight into the src attribute, so no copy of the encoded text is built
// here. When write_png fails the tag is still closed, which keeps the markup around it whole, and
// the caller learns of it from the result.
bool HtmlPage::picture(std::span<const std::uint8_t> rgba, std::uint32_t width,
                       std::uint32_t height, std::string_view alt, bool thumbnail) {
  out_.put("<img class=\"");
  out_.put(thumbnail ? "thumb" : "full");
  out_.put("\" width=\"");
  put_number(width);
  out_.put("\" height=\"");
  put_number(height);
  out_.put("\" alt=\"");
  put_html_text(out_, alt);
  out_.put("\" src=\"data:image/png;base64,");
  Base64Sink data(out_);
  const bool written = write_png(rgba, width, height, data);
  // Has to come before the closing quote: the last one or two bytes of the PNG may still be held.
  data.finish();
  out_.put("\">");
  return written;
}

// Leaves the list item and its figure open: the frame's own picture follows, then frame_caption
// closes the figure, any other_view adds figures of its own, and end_frame closes the item. The
// frame's own picture must come before the others, since the player takes the first img in the
// item. It also takes its display size and its time from the data attributes, not from the img.
void HtmlPage::begin_frame(const PageFrame& f) {
  out_.put("<li class=\"frame\" id=\"frame-");
  put_number(f.number);
  out_.put("\" data-shown-for=\"");
  put_number(f.shown_for);
  out_.put("\" data-width=\"");
  put_number(f.width);
  out_.put("\" data-height=\"");
  put_number(f.height);
  out_.put("\"><figure>");
}

void HtmlPage::frame_caption(const PageFrame& f, std::string_view picture_note) {
  out_.put("<figcaption>Frame ");
  put_number(f.number);
  out_.put(": delay ");
  put_number(f.delay);
  out_.put(f.delay == 1 ? " hundredth" : " hundredths");
  // The second time appears only when it differs: a delay of 0 shown for 10 reads "delay 0
  // hundredths, shown for 10".
  if (f.shown_for != f.delay) {
    out_.put(", shown for ");
    put_number(f.shown_for);
  }
  out_.put("; disposal ");
  put_number(f.disposal);
  out_.put(" (");
  out_.put(disposal_words(f.disposal));
  out_.put("); ");
  if (f.transparent_index) {
    out_.put("transparent index ");
    put_number(*f.transparent_index);
  } else {
    out_.put("no transparency");
  }
  if (f.partial) out_.put("; <span class=\"warn\">its data give too few pixels</span>");
  // The number must be the index given to block() for the bar that covers the image, because that
  // is what the bar's id and the script use. When bars stand for several blocks, it is not the
  // block's own number.
  if (f.image_block) {
    out_.put("; <a href=\"#block-");
    put_number(*f.image_block);
    out_.put("\">its image</a>");
  }
  if (!picture_note.empty()) {
    out_.put("; ");
    put_html_text(out_, picture_note);
  }
  out_.put("</figcaption></figure>");
}

// A null picture means that the decoder shows no such frame, and only the caption is written.
void HtmlPage::other_view(std::string_view profile, std::string_view decoder, const Picture* p,
                          bool thumbnail) {
  out_.put("<figure class=\"other\">");
  if (p != nullptr)
    (void)picture(*p, std::string("As ") + std::string(decoder) + " shows it", thumbnail);
  out_.put("<figcaption>");
  out_.put(p != nullptr ? "Shown differently by " : "Not shown by ");
  put_html_text(out_, decoder);
  out_.put(" (profile ");
  put_html_text(out_, profile);
  out_.put(")</figcaption></figure>");
}

void HtmlPage::end_frame() { out_.put("</li>\n"); }

void HtmlPage::end_frames(std::string_view note) {
  out_.put("</ol>\n");
  if (!note.empty()) {
    out_.put("<p class=\"note\">");
    put_html_text(out_, note);
    out_.put("</p>\n");
  }
  out_.put("</section>\n");
}

// Opens the list even for a count of 0, as end_findings closes it in every case.
void HtmlPage::begin_findings(std::uint64_t count) {
  out_.put("<section id=\"findings\"><h2>Findings</h2>\n<p>");
  if (count == 0) {
    out_.put("The checker finds nothing to report.");
  } else {
    put_number(count);
    out_.put(count == 1 ? " finding" : " findings");
    out_.put(", each with the block it points into.");
  }
  out_.put("</p>\n<ol class=\"findings\">\n");
}

void HtmlPage::finding(const PageFinding& f) {
  out_.put("<li class=\"finding ");
  // The severity is used twice, filtered as a class name that selects the colour and escaped as
  // the text to read.
  out_.put(kind_class(f.severity));
  out_.put("\">");
  // As in the frame captions, the link needs the index of a bar. A finding without one still shows
  // its offset, as plain text.
  if (f.block) {
    out_.put("<a href=\"#block-");
    put_number(*f.block);
    out_.put("\">byte ");
    put_number(f.offset);
    out_.put("</a>");
  } else {
    out_.put("byte ");
    put_number(f.offset);
  }
  out_.put(" <span class=\"sev\">");
  put_html_text(out_, f.severity);
  out_.put("</span> <code>");
  put_html_text(out_, f.check);
  out_.put("</code>: ");
  put_html_text(out_, f.message);
  out_.put("</li>\n");
}

void HtmlPage::end_findings(std::uint64_t unlisted) {
  out_.put("</ol>\n");
  if (unlisted > 0) {
    out_.put("<p class=\"note\">");
    put_number(unlisted);
    out_.put(unlisted == 1 ? " more finding is" : " more findings are");
    out_.put(" not listed here; <code>quessa --check</code> lists them all.</p>\n");
  }
  out_.put("</section>\n");
}

// Must come before the first block(), which measures marks against size_ and adds them to marks_;
// clearing them keeps out those of an earlier map.
void HtmlPage::begin_map(std::uint64_t size, std::uint64_t blocks, std::uint64_t per_bar) {
  size_ = size;
  marks_.clear();
  out_.put("<section id=\"map\"><h2>Block map</h2>\n<p>");
  put_number(blocks);
  out_.put(blocks == 1 ? " block tiles" : " blocks tile");
  out_.put(" the file's ");
  put_number(size);
  out_.put(" bytes, each as long as its bytes.");
  // With 3 blocks to a bar, 8 blocks make bars of 3, 3 and 2.
  if (per_bar > 1) {
    out_.put(" They are more than ");
    put_number(kMaxMapBars);
    out_.put(": each bar stands for ");
    put_number(per_bar);
    out_.put(" blocks in a row (the last for those left).");
  }
  out_.put(
      " Choose one to see its fields and bytes; "
      "the arrow keys go to the next and the one before.</p>\n"
      "<div class=\"mapbox\"><div class=\"map\" role=\"list\" aria-label=\"The blocks in "
      "file order\">\n");
}

// `index` counts bars from 0 in the order of the calls. The script uses it both as a position
// among the bars and as a position in the JSON array, so block_data must be called once for each
// bar in the same order.
void HtmlPage::block(std::uint64_t index, const PageBlock& b) {
  const std::string kind = kind_class(b.kind);
  out_.put("<a class=\"block k-");
  out_.put(kind);
  if (!b.worst.empty()) {
    out_.put(" has-");
    out_.put(kind_class(b.worst));
  }
  out_.put("\" role=\"listitem\" id=\"block-");
  put_number(index);
  out_.put("\" href=\"#block-");
  put_number(index);
  out_.put("\" data-index=\"");
  put_number(index);
  out_.put("\" data-blocks=\"");
  put_number(b.blocks);
  out_.put("\" data-offset=\"");
  put_number(b.offset);
  out_.put("\" data-length=\"");
  put_number(b.length);
  // The bars share the map's width in proportion to this number: of two blocks of 30 and 10 bytes,
  // the first takes three quarters.
  out_.put("\" style=\"flex-grow:");
  put_number(b.length);
  out_.put("\" title=\"");
  // One image block reads "image", five comment blocks read "5 blocks of comment", and five of
  // different kinds just "5 blocks".
  std::string title = b.blocks == 1     ? kind
                      : kind == "mixed" ? std::to_string(b.blocks) + " blocks"
                                        : std::to_string(b.blocks) + " blocks of " + kind;
  // The end is one past the last byte: offset 13 and length 8 read "bytes 13 to 21", and the next
  // block starts at 21. The detail panel counts the same way.
  title += ", bytes " + std::to_string(b.offset) + " to " + std::to_string(b.offset + b.length);
  if (b.cut) title += ", cut short";
  if (!b.about.empty()) title += ": " + b.about;
  if (b.findings > 0)
    title += "; " + std::to_string(b.findings) + (b.findings == 1 ? " finding" : " findings");
  put_html_text(out_, title);
  out_.put("\">");
  // The style hides this text inside the bar, but it still gives the link a name where the tooltip
  // is not read.
  put_html_text(out_, title);
  out_.put("</a>\n");
  // Marks belong in an element after the map, so they are gathered here and written by end_map.
  // The limit is on the bytes gathered, tested before adding, so the last mark may run past it;
  // later ones are left out, though their bars keep the has- class. The test of size_ avoids
  // dividing by zero. An offset of 250 in 1000 bytes gives 25 percent.
  if (!b.worst.empty() && size_ > 0 && marks_.size() < kMaxMarks) {
    marks_ += "<span class=\"mark " + kind_class(b.worst) + "\" style=\"left:" +
              std::to_string(static_cast<double>(b.offset) * 100.0 / static_cast<double>(size_)) +
              "%\"></span>";
  }
}

// Closes the map, writes the gathered marks below it and closes the box around both, which the
// marks need so that their percentages refer to the same width. The detail panel is a placeholder
// that the script empties at the first choice.
void HtmlPage::end_map() {
  out_.put("</div>\n<div class=\"marks\" aria-hidden=\"true\">");
  out_.put(marks_);
  out_.put("</div></div>\n<ul class=\"legend\">");
  for (const Kind& k : kKinds) {
    out_.put("<li><span class=\"k-");
    out_.put(k.kind);
    out_.put("\"></span>");
    out_.put(k.words);
    out_.put("</li>");
  }
  out_.put(
      "</ul>\n<div id=\"detail\" aria-live=\"polite\"><p>The page's script shows the fields "
      "and bytes of the block chosen here.</p></div>\n</section>\n</main>\n");
}

// The JSON type makes the browser keep the content as text and not run it; the script finds it by
// its id and parses it.
void HtmlPage::begin_data() {
  out_.put("<script type=\"application/json\" id=\"blocks-data\">[");
  first_data_ = true;
}

// Writes one object with the keys choose() reads: kind, first block, number of blocks, offset,
// length, cut, description, hex and fields. `bytes` may be fewer than the block's length, even
// none; the script compares the two and says how many are shown. Field starts count from the start
// of the block, as the script adds the offset itself.
void HtmlPage::block_data(const PageBlock& b, std::span<const std::uint8_t> bytes,
                          const std::vector<BlockField>& fields) {
  // JSON allows no trailing comma, so each object but the first brings the comma before it.
  out_.put(first_data_ ? "\n{\"k\":" : ",\n{\"k\":");
  first_data_ = false;
  put_script_string(out_, b.kind);
  out_.put(",\"i\":");
  put_number(b.first);
  out_.put(",\"g\":");
  put_number(b.blocks);
  out_.put(",\"o\":");
  put_number(b.offset);
  out_.put(",\"n\":");
  put_number(b.length);
  out_.put(b.cut ? ",\"c\":true,\"a\":" : ",\"c\":false,\"a\":");
  put_script_string(out_, b.about);
  out_.put(",\"h\":\"");
  for (const std::uint8_t byte : bytes) {
    // Two digits for each byte with nothing between, so byte k sits at position 2 * k of the
    // string: 21 F9 is written as 21F9.
    const char two[2] = {kHexDigits[byte >> 4], kHexDigits[byte & 15]};
    out_.put({two, 2});
  }
  out_.put("\",\"f\":[");
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const BlockField& f = fields[i];
    out_.put(i == 0 ? "[" : ",[");
    put_number(f.start);
    out_.put(',');
    put_number(f.length);
    out_.put(',');
    put_script_string(out_, f.name);
    out_.put(',');
    put_script_string(out_, f.value);
    out_.put(']');
  }
  out_.put("]}");
}

// Closes the array that begin_data opened, so that call is needed even when there are no blocks.
// The script runs as soon as it is parsed and looks up the bars, the frames and the data at once,
// so it has to stand after all of them.
void HtmlPage::end() {
  out_.put("\n]</script>\n<script>");
  out_.put(kPageScript);
  out_.put("</script>\n</body>\n</html>\n");
}

}  // namespace inspector
