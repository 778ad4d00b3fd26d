"""A video file as the camera: a Motion-JPEG clip of colour bars, as a cheap
camera sends them, plays in the live view in its own colours and is recorded
frame by frame, with either codec, in the same colours. Then the user sets
"录像方式" to "保存原始视频流" on the monitoring page while it records: the
recording goes on in a new file that holds the camera's JPEG frames exactly
as the clip has them."""

import hashlib
import os
import subprocess
import time

from PIL import Image

from kelvor_e2e import (Program, Registry, check, check_recordings_finished, main, start_desktop,
                        wait_for_recording, wait_until)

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


def packet_hashes(path):
    """The md5 of each packet that carries a picture, in file order."""
    r = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-map", "0:v:0", "-c", "copy",
                        "-f", "framemd5", "-"], capture_output=True, text=True, check=True)
    hashes = []
    for line in r.stdout.splitlines():
        fields = [f.strip() for f in line.split(",")]
        if line.startswith("#") or len(fields) < 6:
            continue
        if int(fields[4]) > 0:
            hashes.append(fields[5])
    return hashes


def codec_of(path):
    r = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                        "stream=codec_name", "-of", "csv=p=0", path], capture_output=True,
                       text=True)
    return r.stdout.strip()


def keep_stream(exe, db, work, artefacts, desk, clip, bars):
    prog = Registry.add(Program(desk, exe, db, work, camera=f"file:{clip}", name="keep",
                                settings={"strfbl": "0", "strw1": SIZE[0], "strh1": SIZE[1],
                                          "strgs": "Xvid"}))
    prog.start()
    wait_for_recording(prog)
    # Shown for a camera that delivers Motion-JPEG (the probe lists what is
    # visible).
    prog.widget("recordingModeBox")
    # The list opened with a click, the arrow key, Enter.
    prog.click_widget("recordingModeBox")
    time.sleep(0.4)
    prog.desktop.key("Down")
    prog.desktop.key("Return")
    wait_until(lambda: prog.widget("recordingModeBox")["current"] == 1, 5, "保存原始视频流 chosen")
    started = wait_for_recording(prog, count=2)
    time.sleep(6)
    shot = desk.screenshot("keep-live")
    shown = colours(shot, picture_rect(prog.widget("ImageEnView1")["rect"]))
    check(near(shown, bars), f"kept: the live view shows {shown}, the clip has {bars}")
    wall = time.monotonic() - started
    prog.stop()
    rows, durations = check_recordings_finished(prog, expect_files=2)
    first, kept = rows[0][1], rows[1][1]
    check(codec_of(first) == "mpeg4", f"the first recording is {codec_of(first)}, not Xvid")
    check(codec_of(kept) == "mjpeg", f"the kept recording is {codec_of(kept)}, not Motion-JPEG")
    clip_hashes = packet_hashes(clip)
    got = packet_hashes(kept)
    check(len(got) >= 0.9 * wall * RATE,
          f"kept: {len(got)} frames recorded in {wall:.1f} s at {RATE} frames a second")
    # The clip's frames in order, over again from its start when it loops.
    at = clip_hashes.index(got[0]) if got and got[0] in clip_hashes else -1
    check(at >= 0, "the kept recording's first frame is none of the clip's")
    wrong = [i for i, h in enumerate(got) if h != clip_hashes[(at + i) % len(clip_hashes)]]
    check(not wrong, f"kept: {len(wrong)} of {len(got)} frames are not the clip's as they are "
                     f"(first at {wrong[:1]})")
    recorded = colours(frame_png(kept, 2, os.path.join(artefacts, "keep-recorded.png")),
                       (0, 0) + SIZE)
    check(near(recorded, bars), f"kept: the recording shows {recorded}, the clip {bars}")
    with open(os.path.join(prog.folder, "kelvor.ini"), encoding="utf-8", errors="replace") as f:
        check("[recording]" in f.read(), "the choice is not kept in the settings file")
    print(f"kept as it comes: {len(got)} JPEG frames in {wall:.1f} s, {durations[1]:.1f} s "
          f"recorded, every one the clip's own")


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

    keep_stream(exe, db, work, artefacts, desk, clip, bars)


if __name__ == "__main__":
    main(scenario)
