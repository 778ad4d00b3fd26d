"""A network camera recorded as its stream comes.

The settings file names an RTSP camera (a local GStreamer server: H.264
1280x720 at 25 frames a second on /main, the same scene at 320x180 on /sub,
a figure walking across it every few seconds) as the chosen device, recorded
by re-compression, with alarms on and no automatic start. The user opens
"网络摄像机…", chooses the camera, presses "修改", picks "保存原始视频流" in
录像方式, types the second stream's address, confirms and closes the dialog,
then presses "开始监控" (the rotation shortened to 25 s: about a minute of
recording in three files).

A second viewer (ffmpeg, copying the main stream's packets as they come)
watches the same stream from before the recording begins to after it ends:

 - every recording holds the camera's packets unchanged, in a run of the
   camera's stream; each begins with a key frame, the next one begins at the
   last key frame before the previous one ended (the repeated packets are
   one GOP at most) and no packet between the first and the last recorded is
   missing; every packet keeps its key-frame mark in the index;
 - the recordings last as long as the camera time their packets span
   (within 2 %), and a recording between two rotations holds the rotation's
   25 s of new video (within 2 %);
 - the live picture shows, the pictures come from the second stream (its
   server sends frames) and the walking figure raised alarms;
 - the program is killed (SIGKILL) in the middle of its third recording; at
   the next start the repair finishes its row and gives the file its index,
   and the file still begins with a key frame and holds the packets up to
   the kill;
 - on "视频回放" the user queries and plays that recording: the video
   window shows a moving picture."""

import json
import os
import signal
import subprocess
import time

from PIL import Image

from kelvor_e2e import (Failure, Program, Registry, RtspServer, assert_window_draws,
                        camera_entry, check, has_index, main, probe_duration, start_desktop,
                        wait_until)

NAME = "door"
ROTATION_MS = 25000
RATE = 25
MAIN_SIZE = (1280, 720)


class Packet:
    __slots__ = ("key", "size", "md5", "time")

    def __init__(self, key, size, md5, time_):
        self.key, self.size, self.md5, self.time = key, size, md5, time_


def read_packets(path):
    """The video packets of a file as ffprobe reads them (key-frame mark,
    size, MD5 of the data, time in seconds) and the stream's codec and size."""
    r = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_data_hash",
                        "MD5", "-show_entries",
                        "packet=pts_time,size,flags,data_hash:stream=codec_name,width,height",
                        "-of", "json", path], capture_output=True, text=True)
    check(r.returncode == 0, f"ffprobe cannot read {os.path.basename(path)}: {r.stderr.strip()}")
    info = json.loads(r.stdout)
    stream = (info.get("streams") or [{}])[0]
    packets = []
    for p in info.get("packets", []):
        t = p.get("pts_time")
        packets.append(Packet("K" in p.get("flags", ""), int(p.get("size", 0)),
                              p.get("data_hash", "").split(":")[-1],
                              float(t) if t not in (None, "N/A") else None))
    return packets, (stream.get("codec_name"), stream.get("width"), stream.get("height"))


def index_key_marks(path):
    """The key-frame marks of the idx1 index, one per chunk with data (AVI
    writes an empty chunk for a frame time without a picture)."""
    with open(path, "rb") as f:
        data = f.read()
    pos, index = 12, None
    while pos + 8 <= len(data):
        size = int.from_bytes(data[pos + 4:pos + 8], "little")
        if data[pos:pos + 4] == b"idx1":
            index = data[pos + 8:pos + 8 + size]
            break
        pos += 8 + size + (size & 1)
    check(index is not None, f"{os.path.basename(path)} has no index")
    marks = []
    for i in range(0, len(index) - 15, 16):
        flags = int.from_bytes(index[i + 4:i + 8], "little")
        length = int.from_bytes(index[i + 12:i + 16], "little")
        if length > 0:
            marks.append(bool(flags & 0x10))
    return marks


class ReferenceViewer:
    """A second client of the camera's main stream: ffmpeg keeps its
    packets as they come (-c copy) in a NUT file. The server's shared media
    sends both clients the same packets."""

    def __init__(self, address, path):
        self.path = path
        self.log = open(path + ".log", "wb")
        self.proc = subprocess.Popen(
            ["ffmpeg", "-nostdin", "-v", "error", "-rtsp_transport", "tcp", "-i", address,
             "-map", "0:v", "-c", "copy", "-t", "600", "-flush_packets", "1", "-f", "nut", "-y",
             path],
            stdout=subprocess.DEVNULL, stderr=self.log)

    def wait_receiving(self):
        # The header and a first key frame (a few kB on the still scene).
        wait_until(lambda: check(self.proc.poll() is None, "the reference viewer ended")
                   or (os.path.exists(self.path) and os.path.getsize(self.path) > 8000),
                   20, "the reference viewer to receive the stream")

    def stop(self):
        self.proc.send_signal(signal.SIGINT)
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            raise Failure("the reference viewer did not end")

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.log.close()


def compare_with_reference(recordings, reference):
    """Places each recording's packets in the camera's stream. `recordings`
    is [(name, packets)] in recording order, `reference` the packets the
    other viewer received. Returns [(start, end)] reference indices of each
    recording; raises Failure where a packet differs, a recording does not
    begin as it should, or packets are missing between two recordings."""
    hashes = [p.md5 for p in reference]
    where = {}
    for i, h in enumerate(hashes):
        where.setdefault(h, []).append(i)
    spans = []
    for name, packets in recordings:
        seq = [p.md5 for p in packets if p.size > 0]
        check(seq, f"{name} holds no packet")
        low = spans[-1][0] if spans else 0
        starts = [s for s in where.get(seq[0], []) if s >= low]
        found = next((s for s in starts if hashes[s:s + len(seq)] == seq), None)
        if found is None:
            # Where the longest run breaks off, for the report.
            best, at = 0, None
            for s in starts:
                n = 0
                while n < len(seq) and s + n < len(hashes) and hashes[s + n] == seq[n]:
                    n += 1
                if n > best:
                    best, at = n, s
            where_ = (f"the first {best} match the camera's packets from its packet {at}, "
                      f"packet {best + 1} differs" if at is not None
                      else "its first packet is nowhere in the camera's stream")
            raise Failure(f"{name}: its {len(seq)} packets are not the camera's unchanged: "
                          f"{where_}")
        spans.append((found, found + len(seq)))
    for (name, _), (s, e), (next_name, _), (ns, ne) in zip(recordings, spans, recordings[1:],
                                                          spans[1:]):
        check(ns <= e, f"packets {e} to {ns - 1} of the camera's stream are in neither {name} "
              f"nor {next_name}")
        last_key = max((k for k in range(s, min(e, len(reference) - 1) + 1)
                        if reference[k].key), default=None)
        check(ns == last_key,
              f"{next_name} begins at the camera's packet {ns}, {name} ended before packet {e}: "
              f"expected the last key frame before that, packet {last_key}")
        check(ne > e, f"{next_name} ends before {name}")
    return spans


def first_is_key(name, packets):
    first = next((p for p in packets if p.size > 0), None)
    check(first is not None and first.key, f"{name} does not begin with a key frame")


def click_in(prog, window, name):
    w = next((w for w in prog.widgets() if w["name"] == name and w["window"] == window), None)
    check(w is not None, f"no control {name} in {window}")
    r = w["rect"]
    prog.desktop.click(r["x"] + r["w"] // 2, r["y"] + r["h"] // 2)
    return w


def control(prog, window, name):
    return next((w for w in prog.widgets() if w["name"] == name and w["window"] == window), None)


def pixels(png, rect):
    x, y, w, h = rect
    return Image.open(png).convert("RGB").crop((x, y, x + w, y + h)).tobytes()


def switch_to_passthrough(prog, desk, sub_address):
    """网络摄像机… → the camera → 修改 → 保存原始视频流 and the second stream →
    确定 → 关闭."""
    prog.click_widget("networkCamerasButton")
    prog.window("网络摄像机")
    listed = wait_until(lambda: control(prog, "NetworkCameraDialog", "cameraList"), 10,
                        "the camera list")
    rows = listed["table"]["rows"]
    check(len(rows) == 1 and rows[0]["cells"][0].startswith(NAME), f"the dialog lists {rows}")
    desk.click(rows[0]["x"] + rows[0]["w"] // 2, rows[0]["y"] + rows[0]["h"] // 2)
    click_in(prog, "NetworkCameraDialog", "editButton")
    prog.window("修改网络摄像机")
    box = control(prog, "NetworkCameraEditor", "recordingBox")
    check(box["current"] == 0, f"the camera is not shown as re-compressing: {box}")
    # The list of the box opens; the arrow key and Enter take the second way.
    click_in(prog, "NetworkCameraEditor", "recordingBox")
    time.sleep(0.4)
    desk.key("Down")
    desk.key("Return")
    box = wait_until(lambda: (lambda b: b if b and b["current"] == 1 else None)(
        control(prog, "NetworkCameraEditor", "recordingBox")), 5, "保存原始视频流 to be chosen")
    check(box["items"][1].startswith("保存原始视频流"), f"the box offers {box['items']}")
    hint = control(prog, "NetworkCameraEditor", "recordingHint")["text"]
    check("主码流只保存不解码" in hint, f"the hint reads {hint!r}")
    click_in(prog, "NetworkCameraEditor", "subAddressEdit")
    desk.key("ctrl+a")
    desk.xdo("type", "--delay", "20", sub_address)
    wait_until(lambda: control(prog, "NetworkCameraEditor", "subAddressEdit")["text"]
               == sub_address, 5, "the second stream's address to be typed")
    desk.screenshot("01-editor")
    click_in(prog, "NetworkCameraEditor", "okButton")
    wait_until(lambda: control(prog, "NetworkCameraEditor", "okButton") is None, 10,
               "the editor to close")
    click_in(prog, "NetworkCameraDialog", "closeButton")
    wait_until(lambda: control(prog, "NetworkCameraDialog", "closeButton") is None, 10,
               "the dialog to close")
    with open(os.path.join(prog.folder, "kelvor.ini"), encoding="utf-8") as f:
        text = f.read()
    check("recording=copy" in text and "&sub=rtsp" in text,
          "the settings file does not keep the camera as recorded as its stream comes")


def scenario(exe, db, work, artefacts):
    server = Registry.add(RtspServer(mounts=(f"/main=h264:{MAIN_SIZE[0]}x{MAIN_SIZE[1]}@{RATE}",
                                             f"/sub=h264:320x180@{RATE}"), interval=5,
                                     duration=3))
    desk = Registry.add(start_desktop(work, artefacts))
    prog = Registry.add(Program(
        desk, exe, db, work, camera=None,
        settings={"strdrive": NAME, "strjrjk": "0", "strsfbj": "1"},
        cameras=[camera_entry(NAME, server.address("/main"))],
        env={"KELVOR_TEST_ROTATION_MS": str(ROTATION_MS)}))
    prog.start()
    switch_to_passthrough(prog, desk, server.address("/sub"))

    reference = Registry.add(ReferenceViewer(server.address("/main"),
                                             os.path.join(work, "reference.nut")))
    reference.wait_receiving()
    sub_before = server.frames("/sub")
    prog.click_widget("SpeedButton3")
    wait_until(lambda: prog.query("select count(*) from avib")[0][0] >= 1, 20,
               "the first recording row")
    view = prog.widget("ImageEnView1")["rect"]

    def picture():
        shot = desk.screenshot("02-monitoring")
        try:
            assert_window_draws(shot, (view["x"], view["y"], view["w"], view["h"]),
                                "the live picture", min_text=0)
        except Failure:
            return None
        return shot
    wait_until(picture, 15, "the camera's picture", interval=0.5)

    # Three recordings (the rotation timer runs since the camera was set up),
    # the third killed some seconds in.
    wait_until(lambda: prog.query("select count(*) from avib")[0][0] >= 3,
               2 * ROTATION_MS / 1000 + 15, "the third recording", interval=0.2)
    time.sleep(12)
    sub_frames = server.frames("/sub") - sub_before
    alarms = prog.query(f"select count(*) from bjb where sxt = '{NAME}'")[0][0]
    desk.screenshot("03-before-the-kill")
    prog.kill()
    time.sleep(1.5)
    reference.stop()
    check(sub_frames > RATE * 10, f"the second stream sent {sub_frames} frames while recording")
    check(alarms > 0, "the walking figure raised no alarm")

    # The next start repairs the killed recording.
    rows = prog.query("select wjmc, strpath, wjid from avib order by iid")
    check(len(rows) == 3 and [w for _, _, w in rows] == [1, 1, 0],
          f"the rows before the restart: {rows}")
    killed = rows[2][1]
    check(not has_index(killed), "the killed recording has an index before the repair")
    prog.start()
    wait_until(lambda: prog.query(f"select wjid from avib where strpath = '{killed}'") == [(1,)],
               30, "the repair to finish the killed recording's row")
    check(has_index(killed), "the repaired recording has no index")
    check("rebuilt the index of the recording" in prog.log(), "the repair reported nothing")

    # The packets: each recording a run of the camera's stream.
    ref_packets, _ = read_packets(reference.path)
    ref_packets = [p for p in ref_packets if p.size > 0]
    recordings, durations = [], []
    for name, path, _ in rows:
        packets, (codec, width, height) = read_packets(path)
        check((codec, width, height) == ("h264", *MAIN_SIZE),
              f"{name} holds {codec} {width}x{height}")
        first_is_key(name, packets)
        recordings.append((name, packets))
        d = probe_duration(path)
        check(d is not None and d > 0, f"{name} has no duration")
        durations.append(d)
    spans = compare_with_reference(recordings, ref_packets)
    for (name, packets), (s, e), path in zip(recordings, spans, [r[1] for r in rows]):
        marks = index_key_marks(path)
        expected = [p.key for p in ref_packets[s:e]]
        check(marks == expected,
              f"{name}: the index marks {sum(marks)} key frames of {len(marks)} packets, the "
              f"camera sent {sum(expected)} of {len(expected)}")

    # Time: the recordings last as long as the camera time they hold.
    repeated = [ref_packets[e].time - ref_packets[ns].time
                for (_, e), (ns, _) in zip(spans, spans[1:])]
    recorded = sum(durations) - sum(repeated)
    covered = ref_packets[spans[-1][1] - 1].time - ref_packets[spans[0][0]].time + 1 / RATE
    check(abs(recorded - covered) <= 0.02 * covered,
          f"the recordings last {recorded:.2f} s (without the repeated packets) for "
          f"{covered:.2f} s of the camera's video")
    middle = durations[1] - repeated[0]
    check(abs(middle - ROTATION_MS / 1000) <= 0.02 * ROTATION_MS / 1000,
          f"the recording between two rotations holds {middle:.2f} s of new video, the "
          f"rotation came after {ROTATION_MS / 1000:.0f} s")

    # The user plays the repaired recording.
    prog.open_page("视频回放")
    prog.click_widget("queryButton")
    stem = os.path.splitext(os.path.basename(killed))[0]

    def row_of_killed():
        grid = prog.widget("sglist")
        cols = [c["text"] for c in grid["table"]["columns"]]
        full = cols.index("全名")
        for r in grid["table"]["rows"]:
            if r["cells"][full] == killed and r["h"] > 0:
                return r
        return None
    row = wait_until(row_of_killed, 10, f"the query to list {stem}")
    desk.click(row["x"] + row["w"] // 2, row["y"] + row["h"] // 2)
    prog.click_widget("playBtn")
    video = prog.widget("FrmDisplayScr", timeout=15)["rect"]
    area = (video["x"], video["y"], video["w"], video["h"])

    def drawn():
        shot = desk.screenshot("04-playing")
        try:
            assert_window_draws(shot, area, "the video window")
        except Failure:
            return None
        return shot
    try:
        first = wait_until(drawn, 20, "the video window to show the recording", interval=0.5)
    except Failure:
        raise Failure(f"the video window stays blank playing {stem} (play time "
                      f"{prog.widget('lblTime')['text']})")
    # The picture moves and the play time goes on.
    shown = prog.widget("lblTime")["text"]
    wait_until(lambda: pixels(desk.screenshot("05-playing-later"), area) != pixels(first, area),
               10, "the video window to show the next pictures", interval=0.5)
    wait_until(lambda: prog.widget("lblTime")["text"] != shown, 5,
               f"the play time to go on from {shown}", interval=0.3)
    check(prog.alive(), "the program ended while playing")
    took = prog.stop()
    check(took < 5, f"SIGTERM took {took:.1f} s")

    overlaps = [e - ns for (_, e), (ns, _) in zip(spans, spans[1:])]
    print(f"{len(rows)} recordings of {', '.join(f'{d:.2f}' for d in durations)} s hold "
          f"{sum(e - s for s, e in spans)} packets, the same as the camera's packets "
          f"{spans[0][0]} to {spans[-1][1] - 1} of {len(ref_packets)} received by the other "
          f"viewer; repeated at the rotations: {overlaps} packets; {recorded:.2f} s recorded "
          f"for {covered:.2f} s of camera time, {middle:.2f} s between two rotations; "
          f"{alarms} alarms; {sub_frames} frames of the second stream")


if __name__ == "__main__":
    main(scenario)
