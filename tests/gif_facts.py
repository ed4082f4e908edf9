"""Prints what a real decoder sees in a GIF: frames, screen size, frame sizes, delays, loop."""
import sys

from PIL import Image


def facts(path):
    with Image.open(path) as im:
        frames = []
        delays = []
        for i in range(im.n_frames):
            im.seek(i)
            frames.append("%dx%d" % frame_size(im))
            delays.append(str(im.info.get("duration", 0) // 10) if "duration" in im.info else "-")
        loop = im.info.get("loop")
        return "frames=%d size=%dx%d frame_sizes=%s delays=%s loop=%s" % (
            im.n_frames, im.size[0], im.size[1], ",".join(frames), ",".join(delays),
            "none" if loop is None else loop)


def frame_size(im):
    # The frame's own rectangle, as its image descriptor gives it.
    box = im.dispose_extent if hasattr(im, "dispose_extent") else (0, 0) + im.size
    return box[2] - box[0], box[3] - box[1]


if __name__ == "__main__":
    for name in sys.argv[1:]:
        print(facts(name))
