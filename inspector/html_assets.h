// The page's style sheet and script, written into every page: it needs no other file.
#pragma once

#include <string_view>

namespace inspector {

// Gives every page its look and its behaviour as two raw string constants, which HtmlPage copies
// unescaped into a style and a script element. The script reads the JSON array of blocks once,
// then fills the detail panel for the bar chosen by click, arrow key or address fragment. It also
// plays the frames from the pictures already in the list. Class names, element ids, data
// attributes and the one-letter JSON keys are a contract with the markup HtmlPage writes, so a
// change on either side needs the same change on the other.
inline constexpr std::string_view kPageStyle = R"css(
:root{--bg:#fff;--fg:#1b1b1b;--muted:#5a5a5a;--line:#d0d0d0;--focus:#0a58ca}
*{box-sizing:border-box}
body{margin:0;font:15px/1.45 system-ui,sans-serif;color:var(--fg);background:var(--bg)}
header,main{max-width:1200px;margin:0 auto;padding:0 16px}
h1{font-size:1.4em;margin:16px 0 4px;overflow-wrap:anywhere}
h2{font-size:1.15em;margin:24px 0 8px;border-bottom:1px solid var(--line)}
dl.summary{display:grid;grid-template-columns:max-content 1fr;gap:2px 16px;margin:0}
dl.summary dt{color:var(--muted)}dl.summary dd{margin:0}
.bad{color:#b00020}.warn{color:#8a5a00}
ol.frames{list-style:none;padding:0;display:flex;flex-wrap:wrap;gap:12px}
li.frame{display:flex;gap:8px;border:1px solid var(--line);padding:6px;border-radius:4px}
li.frame.chosen{outline:3px solid var(--focus)}
figure{margin:0}figcaption{font-size:.85em;color:var(--muted);max-width:320px}
figure img{display:block;min-width:64px;image-rendering:pixelated;max-width:100%;height:auto;
background:repeating-conic-gradient(#ddd 0 25%,#fff 0 50%) 0 0/16px 16px}
figure.other{border-left:3px solid #b00020;padding-left:8px}
#stage{margin:8px 0}#stage img{image-rendering:pixelated;max-width:100%;
background:repeating-conic-gradient(#ddd 0 25%,#fff 0 50%) 0 0/16px 16px}
button{font:inherit;padding:2px 10px}
:focus-visible{outline:3px solid var(--focus);outline-offset:1px}
ol.findings{padding-left:1.5em}li.finding{margin:2px 0}
.sev{font-weight:600;text-transform:uppercase;font-size:.8em}
li.error .sev{color:#b00020}li.warning .sev{color:#8a5a00}li.note .sev{color:#35638a}
.mapbox{position:relative;margin:8px 0 20px}
.map{display:flex;height:44px;border:1px solid #888;background:#eee;overflow:hidden}
.map .block{flex-basis:0;flex-shrink:1;min-width:0;overflow:hidden;display:block;
box-shadow:inset -1px 0 rgba(0,0,0,.25);color:transparent;font-size:0;text-decoration:none}
.map .block:focus-visible,.map .block.chosen{outline:3px solid var(--focus);outline-offset:-3px;
position:relative;z-index:1;min-width:6px}
.map .block.has-error{box-shadow:inset -1px 0 rgba(0,0,0,.25),inset 0 -6px 0 #b00020}
.map .block.has-warning{box-shadow:inset -1px 0 rgba(0,0,0,.25),inset 0 -6px 0 #c98a00}
.map .block.has-note{box-shadow:inset -1px 0 rgba(0,0,0,.25),inset 0 -6px 0 #35638a}
.marks{position:relative;height:10px}
.mark{position:absolute;top:0;width:0;height:0;border:5px solid transparent;
border-bottom:8px solid #35638a;margin-left:-5px}
.mark.error{border-bottom-color:#b00020}.mark.warning{border-bottom-color:#c98a00}
.k-header{background:#6c757d}.k-logical_screen{background:#adb5bd}
.k-color_table{background:#f4a261}.k-graphic_control{background:#2a9d8f}
.k-comment{background:#e9c46a}.k-application{background:#9b5de5}
.k-plain_text{background:#f15bb5}.k-extension{background:#c77dff}
.k-image{background:#264653}.k-image_data{background:#4895ef}
.k-trailer{background:#000}.k-unexpected{background:#d62828}
.k-mixed{background:repeating-linear-gradient(90deg,#4895ef 0 3px,#e9c46a 3px 6px)}
ul.legend{list-style:none;padding:0;display:flex;flex-wrap:wrap;gap:4px 14px;font-size:.85em}
ul.legend span{display:inline-block;width:12px;height:12px;margin-right:4px;vertical-align:-1px}
#detail table{border-collapse:collapse;font-size:.9em;margin:8px 0}
#detail td,#detail th{border:1px solid var(--line);padding:2px 6px;text-align:left;
vertical-align:top}
#detail tr.lit td{background:#fff3b0}
.hex{font:13px/1.5 ui-monospace,monospace;white-space:pre}
.hex span.b{padding:0 1px}.hex span.b.lit{background:#ffd84d}
.hex span.b.f0{color:#1b1b1b}.hex span.b.f1{color:#0b5394}
.hex .at{color:var(--muted)}
)css";

// One index serves bars, blocks and the #block-N fragment, so the JSON entries must be in the
// order of the bars. A click normally works through hashchange; choosing the block already in the
// fragment fires no such event, hence the direct call, and replaceState fires none either. Texts
// go in through textContent, so markup in them stays text. The player takes the first img of each
// frame and wraps at both ends: with 5 frames, one before the first is (-1 + 5) % 5 = 4. Times are
// hundredths: 7 waits 70 ms, 0 waits the least, 10 ms.
inline constexpr std::string_view kPageScript = R"js(
(function () {
  'use strict';
  var dataNode = document.getElementById('blocks-data');
  var blocks = dataNode ? JSON.parse(dataNode.textContent) : [];
  var bars = document.querySelectorAll('.map .block');
  var detail = document.getElementById('detail');
  var chosen = -1;

  function make(tag, text, cls) {
    var e = document.createElement(tag);
    if (text !== undefined && text !== null) e.textContent = text;
    if (cls) e.className = cls;
    return e;
  }
  function hex2(v) { return (v < 16 ? '0' : '') + v.toString(16).toUpperCase(); }

  function light(field) {
    var lit = detail.querySelectorAll('.lit');
    for (var i = 0; i < lit.length; i++) lit[i].classList.remove('lit');
    if (field < 0) return;
    var on = detail.querySelectorAll('[data-field="' + field + '"]');
    for (var j = 0; j < on.length; j++) on[j].classList.add('lit');
  }

  function choose(index) {
    var b = blocks[index];
    if (!b || !detail) return;
    if (chosen >= 0 && bars[chosen]) bars[chosen].classList.remove('chosen');
    chosen = index;
    if (bars[index]) bars[index].classList.add('chosen');
    detail.textContent = '';
    var what = b.g > 1 ? b.g + ' blocks from block ' + (b.i + 1) + ', the first shown'
                       : 'Block ' + (b.i + 1);
    detail.appendChild(make('h3', what + ': ' + b.k + ', bytes ' + b.o +
        ' to ' + (b.o + b.n) + ' (' + b.n + (b.n === 1 ? ' byte' : ' bytes') + ')' +
        (b.c ? ', cut short by the end of the file' : '')));
    if (b.a) detail.appendChild(make('p', b.a));
    var shown = b.h.length / 2;
    if (shown < b.n) {
      detail.appendChild(make('p', shown === 0 ? 'Its bytes are not shown: the page holds ' +
          'the first bytes of blocks up to its limit.' : 'The first ' + shown + ' of its ' + b.n +
          ' bytes are shown.'));
    }
    var byteField = new Array(shown);
    var table = make('table');
    var head = make('tr');
    ['Field', 'Bytes', 'Value'].forEach(function (t) { head.appendChild(make('th', t)); });
    table.appendChild(head);
    b.f.forEach(function (f, j) {
      var row = make('tr');
      row.tabIndex = 0;
      row.setAttribute('data-field', j);
      row.appendChild(make('td', f[2]));
      var bytes = [];
      for (var k = f[0]; k < f[0] + f[1]; k++) {
        byteField[k] = j;
        if (bytes.length < 24) bytes.push(b.h.substr(2 * k, 2));
      }
      row.appendChild(make('td', (b.o + f[0]) + ': ' + bytes.join(' ') +
          (f[1] > 24 ? ' ...' : '')));
      row.appendChild(make('td', f[3]));
      row.addEventListener('mouseenter', function () { light(j); });
      row.addEventListener('focus', function () { light(j); });
      table.appendChild(row);
    });
    detail.appendChild(table);
    var pre = make('div', null, 'hex');
    pre.setAttribute('aria-label', 'The block\'s bytes in hex');
    for (var r = 0; r < shown; r += 16) {
      pre.appendChild(make('span', String(b.o + r).padStart(10, ' ') + '  ', 'at'));
      for (var c = r; c < Math.min(r + 16, shown); c++) {
        var s = make('span', b.h.substr(2 * c, 2), 'b f' + ((byteField[c] || 0) % 2));
        if (byteField[c] !== undefined) s.setAttribute('data-field', byteField[c]);
        pre.appendChild(s);
        pre.appendChild(document.createTextNode(' '));
      }
      pre.appendChild(document.createTextNode('\n'));
    }
    pre.addEventListener('mouseover', function (e) {
      var f = e.target.getAttribute && e.target.getAttribute('data-field');
      if (f !== null && f !== undefined) light(Number(f));
    });
    detail.appendChild(pre);
  }

  function fromHash() {
    var m = /^#block-(\d+)$/.exec(location.hash);
    if (m) choose(Number(m[1]));
  }
  window.addEventListener('hashchange', fromHash);
  for (var i = 0; i < bars.length; i++) {
    bars[i].addEventListener('click', function (e) {
      var index = Number(this.getAttribute('data-index'));
      if (location.hash === '#block-' + index) choose(index);
      e.stopPropagation();
    });
  }
  var map = document.querySelector('.map');
  if (map) {
    map.addEventListener('keydown', function (e) {
      if (e.key !== 'ArrowRight' && e.key !== 'ArrowLeft') return;
      // From the bar that has the focus, else from the one chosen.
      var from = e.target.classList.contains('block') ? Number(e.target.getAttribute('data-index'))
                                                      : chosen;
      if (from < 0) return;
      var next = from + (e.key === 'ArrowRight' ? 1 : -1);
      if (next < 0 || next >= bars.length) return;
      e.preventDefault();
      bars[next].focus();
      history.replaceState(null, '', '#block-' + next);
      choose(next);
    });
  }
  fromHash();

  // Playing: each frame for the time the browser profile shows it.
  var frames = document.querySelectorAll('.frames .frame');
  var play = document.getElementById('play');
  var prev = document.getElementById('prev');
  var next = document.getElementById('next');
  var stage = document.getElementById('stage');
  var player = document.getElementById('player');
  var now = document.getElementById('now');
  var at = 0, timer = null;
  function picture(k) { return frames[k] ? frames[k].querySelector('img') : null; }
  function show(k) {
    if (frames.length === 0) return;
    at = (k + frames.length) % frames.length;
    var img = picture(at);
    if (!img) return;
    stage.hidden = false;
    player.src = img.src;
    player.width = Number(frames[at].getAttribute('data-width'));
    player.height = Number(frames[at].getAttribute('data-height'));
    player.alt = 'Frame ' + (at + 1);
    for (var j = 0; j < frames.length; j++) frames[j].classList.toggle('chosen', j === at);
    now.textContent = 'Frame ' + (at + 1) + ' of ' + frames.length;
  }
  function tick() {
    var cs = Number(frames[at].getAttribute('data-shown-for')) || 0;
    timer = setTimeout(function () { show(at + 1); tick(); }, Math.max(cs * 10, 10));
  }
  function stop() {
    if (timer !== null) clearTimeout(timer);
    timer = null;
    play.textContent = 'Play';
    play.setAttribute('aria-pressed', 'false');
  }
  if (play && frames.length > 0 && picture(0)) {
    play.disabled = false; prev.disabled = false; next.disabled = false;
    play.addEventListener('click', function () {
      if (timer !== null) { stop(); return; }
      play.textContent = 'Pause';
      play.setAttribute('aria-pressed', 'true');
      show(at);
      tick();
    });
    prev.addEventListener('click', function () { stop(); show(at - 1); });
    next.addEventListener('click', function () { stop(); show(at + 1); });
  }
  document.documentElement.setAttribute('data-ready', 'yes');
})();
)js";

}  // namespace inspector
