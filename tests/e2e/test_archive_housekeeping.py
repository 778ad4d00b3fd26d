"""The housekeeping on a nearly full file system: the recording folder lies
on a tmpfs of 2.5 GB that earlier recordings (with their rows) and a filler
file leave with less than 2 GB free. While the program records, the 3 GB
rule deletes the files of the two oldest recordings and keeps their rows;
the 2 GB rule shows the live page and deletes the five oldest recordings,
files and rows, and the alarm snapshots of the days before the oldest
recording left. The running recording goes on and SIGTERM finishes it.

The program runs its housekeeping timers 30 times faster here
(KELVOR_TEST_HOUSEKEEPING_DIVISOR): 6 s and 20 s instead of 3 and 10
minutes. Mounting needs root; without it the scenario is skipped."""

import datetime
import os
import shutil
import sqlite3
import subprocess

from kelvor_e2e import (Program, Registry, small_disk, check, check_recordings_finished, has_index, main, make_video, start_desktop, wait_for_recording, wait_until)

GIB = 1 << 30


def lay_out_history(prog, folder, today):
    """Eight finished recordings, one a day from 12 to 5 days ago, oldest
    first, and two alarm snapshots (11 and 6 days ago). Returns the
    recordings' paths and the snapshots' paths."""
    clip = make_video(os.path.join(prog.work, "clip.avi"), seconds=3)
    recordings, snapshots = [], []
    con = sqlite3.connect(prog.db_path)
    try:
        for back in range(12, 4, -1):
            start = datetime.datetime.combine(today - datetime.timedelta(days=back),
                                              datetime.time(10, 0, 0))
            name = start.strftime("%y%m%d%H%M%S") + ".avi"
            path = os.path.join(folder, name)
            shutil.copy(clip, path)
            con.execute("insert into avib(sj, drq, wjmc, strpath, wjid) values (?, ?, ?, ?, 1)",
                        (start.strftime("%Y-%m-%d %H:%M:%S"), start.date().isoformat(), name,
                         path))
            recordings.append(path)
        shots = os.path.join(prog.folder, "bjpic")
        os.makedirs(shots, exist_ok=True)
        for back in (11, 6):
            at = datetime.datetime.combine(today - datetime.timedelta(days=back),
                                           datetime.time(12, 0, 0))
            path = os.path.join(shots, at.strftime("%Y%m%d%H%M%S") + ".jpg")
            subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                            "testsrc=size=160x120:duration=1", "-frames:v", "1", path],
                           check=True)
            con.execute("insert into bjb(strpath, bjsj, drq, sendbz) values (?, ?, ?, 'N')",
                        (path, at.strftime("%Y-%m-%d %H:%M:%S"), at.date().isoformat()))
            snapshots.append(path)
        con.commit()
    finally:
        con.close()
    return recordings, snapshots


def current_page(prog):
    for w in prog.widgets():
        if w["class"] == "QTabBar" and w["window"] == "MainFrm":
            return next(t["text"] for t in w["tabs"] if t["index"] == w["current"])
    return None


def rows_of(prog, paths):
    have = {p for (p,) in prog.query("select strpath from avib where wjid = 1")}
    return [p in have for p in paths]


def running_recording(prog):
    rows = prog.query("select strpath from avib where wjid = 0")
    check(len(rows) == 1, f"{len(rows)} recordings being written, expected one")
    return rows[0][0]


def growing(path, timeout=15):
    size = os.path.getsize(path)
    wait_until(lambda: os.path.getsize(path) > size, timeout, f"{os.path.basename(path)} to grow")


def scenario(exe, db, work, artefacts):
    mount = small_disk(work, "2560m")
    folder = os.path.join(mount.path, "avi")
    os.makedirs(folder)

    desk = Registry.add(start_desktop(work, artefacts))
    prog = Registry.add(Program(desk, exe, db, work, settings={"strzxylj": folder},
                                env={"KELVOR_TEST_HOUSEKEEPING_DIVISOR": "30"}))
    today = datetime.date.today()
    recordings, snapshots = lay_out_history(prog, folder, today)
    # The filler leaves 1.8 GB free: short under both rules.
    with open(os.path.join(mount.path, "filler"), "wb") as f:
        os.posix_fallocate(f.fileno(), 0, int((mount.free_gib() - 1.8) * GIB))
    check(1.7 < mount.free_gib() < 1.9, f"{mount.free_gib():.2f} GB free after the filler")

    prog.start()
    wait_for_recording(prog, count=len(recordings) + 1)
    own = running_recording(prog)
    check(os.path.dirname(own) == os.path.join(folder, "Kelvor test pattern"),
          f"the program records into {own}")
    prog.open_page("视频回放")
    wait_until(lambda: current_page(prog) == "视频回放", 10, "the playback page")
    desk.screenshot("01-playback-page")

    # The 3 GB rule: the files of the two oldest go, their rows stay.
    wait_until(lambda: not any(os.path.exists(p) for p in recordings[:2]), 30,
               "the files of the two oldest recordings to go")
    check(all(rows_of(prog, recordings)),
          "a row went with the 3 GB rule's files (or the 2 GB rule came first)")
    check(all(os.path.exists(p) for p in recordings[2:]), "a newer recording's file went")

    # The 2 GB rule: the live page, the five oldest go with their rows, the
    # snapshots of the days before the oldest recording left go too.
    wait_until(lambda: not any(rows_of(prog, recordings[:5])), 40,
               "the rows of the five oldest recordings to go")
    check(rows_of(prog, recordings[5:]) == [True] * 3, "a newer recording's row went")
    check(not any(os.path.exists(p) for p in recordings[:5]), "an old recording's file stayed")
    check(os.path.exists(recordings[7]), "the newest earlier recording's file went")
    wait_until(lambda: current_page(prog) == "视频监控", 10, "the live page")
    desk.screenshot("02-after-housekeeping")
    shots_left = {p for (p,) in prog.query("select strpath from bjb")}
    check(snapshots[0] not in shots_left and not os.path.exists(snapshots[0]),
          "the snapshot older than the oldest recording left stayed")
    check(snapshots[1] in shots_left and os.path.exists(snapshots[1]),
          "a snapshot newer than the oldest recording left went")

    # Recording went on all along.
    check(running_recording(prog) == own, "the running recording changed")
    growing(own)
    check(prog.alive(), "the program ended")
    took = prog.stop()
    check(took < 5, f"SIGTERM took {took:.1f} s")
    check(prog.query(f"select wjid from avib where strpath = '{own}'") == [(1,)],
          "the program's recording is not finished")
    check(has_index(own), "the program's recording has no index")
    check_recordings_finished(prog)
    print(f"{mount.free_gib():.2f} GB free at the end")


if __name__ == "__main__":
    main(scenario)
