"""A video file as the camera: a Motion-JPEG clip of colour bars, as a cheap
camera sends them, plays in the live view in its own colours and is recorded
frame by frame, with either codec, in the same colours."""

import os
import subprocess
import time

from PIL import Image

from kelvor_e2e import (Program, Registry, check, check_recordings_finished, main, start_desktop, wait_for_recording)

SIZE = (640, 480)
RATE = 15
# Points of the picture: the middle of each of the eight bars, below the
# time stamp.
POINTS = [((i + 0.5) / 8, 0.6) for i in range(8)]
TOLERANCE = 24  # per channel: JPEG, the codec and the scaling of the view


def make_clip(path, seconds=30):
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                    f"pal75bars=size={SIZE[0]}x{SIZE[1]}:rate={RATE}", "-t", str(seconds),
                    "-c:v", "mjpeg", "-q:v", "3", "-pix_fmt", "yuvj420p", path], check=True)


def frame_png(video, at, out):
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-ss", str(at), "-i", video,
                    "-frames:v", "1", out], check=True)
    return out


def colours(png, rect):
    """The colour at each of POINTS inside rect (x, y, w, h) of a picture."""
    img = Image.open(png).convert("RGB")
    x, y, w, h = rect
    return [img.getpixel((int(x + fx * w), int(y + fy * h))) for fx, fy in POINTS]


def near(got, expected):
    return all(abs(a - b) <= TOLERANCE for g, e in zip(got, expected) for a, b in zip(g, e))


def picture_rect(view):
    """Where the live view shows the picture: fitted to the view, centred."""
    scale = min(view["w"] / SIZE[0], view["h"] / SIZE[1])
    w, h = SIZE[0] * scale, SIZE[1] * scale
    return (view["x"] + (view["w"] - w) / 2, view["y"] + (view["h"] - h) / 2, w, h)


def recorded_frames(path):
    """Frames that carry a picture (an AVI fills gaps with empty ones)."""
    r = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                        "packet=size", "-of", "csv=p=0", path], capture_output=True, text=True)
    return sum(1 for line in r.stdout.split() if line.strip().isdigit() and int(line) > 0)


def scenario(exe, db, work, artefacts):
    clip = os.path.join(work, "bars.avi")
    make_clip(clip)
    bars = colours(frame_png(clip, 1, os.path.join(work, "bars.png")), (0, 0) + SIZE)
    desk = Registry.add(start_desktop(work, artefacts))

    for codec in ("Xvid", "msvc"):
        prog = Registry.add(Program(desk, exe, db, work, camera=f"file:{clip}", name=codec,
                                    settings={"strfbl": "0", "strw1": SIZE[0],
                                              "strh1": SIZE[1], "strgs": codec}))
        prog.start()
        started = wait_for_recording(prog)
        time.sleep(6)
        shot = desk.screenshot(f"{codec}-live")
        shown = colours(shot, picture_rect(prog.widget("ImageEnView1")["rect"]))
        check(near(shown, bars), f"{codec}: the live view shows {shown}, the clip has {bars}")
        wall = time.monotonic() - started
        took = prog.stop()
        check(took < 5, f"{codec}: SIGTERM took {took:.1f} s")

        rows, durations = check_recordings_finished(prog, expect_files=1)
        path = rows[0][1]
        frames = recorded_frames(path)
        check(frames >= 0.9 * wall * RATE,
              f"{codec}: {frames} frames recorded in {wall:.1f} s at {RATE} frames a second")
        recorded = colours(frame_png(path, 2, os.path.join(artefacts, f"{codec}-recorded.png")),
                           (0, 0) + SIZE)
        check(near(recorded, bars), f"{codec}: the recording shows {recorded}, the clip {bars}")
        print(f"{codec}: {frames} frames in {wall:.1f} s, {durations[0]:.1f} s recorded")


if __name__ == "__main__":
    main(scenario)
