"""Crash recovery: the program records with alarms on and is killed with
SIGKILL at random moments, again and again, in the same program folder:
during start-up, within the first second of monitoring, while an alarm
snapshot is being written, while it records and while a rotation closes
one recording and starts the next (the rotation shortened to a few seconds
for those runs). After every restart (once
its start-up repair has run, that is once the new run's recording row is
there) the database is sound, every earlier recording is finished, indexed,
plays and holds the video up to the kill, every alarm row names a picture
that decodes and no empty file is left. The run ends with SIGTERM.

The kill moments come from a seeded generator; KELVOR_CRASH_SEED=<seed>
repeats a run."""

import os
import random
import signal
import sqlite3
import time

from PIL import Image

from kelvor_e2e import (Failure, Program, Registry, check, has_index, main, probe_duration, start_desktop,
                        wait_until)

CAMERA = "pattern:interval=5,duration=2"
KILLS = {"start-up": 3, "first second": 4, "alarm": 3, "recording": 9, "rotation": 3}
ROTATION_MS = 4000
# Seconds of video a kill may take with it: a recording holds its frames up
# to a second before the kill (timed from its first frame on disk).
LOST_SLACK = 1.0


def integrity_ok(prog):
    con = sqlite3.connect(f"file:{prog.db_path}?mode=ro", uri=True, timeout=5)
    try:
        return con.execute("pragma integrity_check").fetchall() == [("ok",)]
    finally:
        con.close()


def snapshot_folder(prog):
    return os.path.join(prog.folder, "sourcejpg")


def snapshots(prog):
    folder = snapshot_folder(prog)
    if not os.path.isdir(folder):
        return set()
    return {f for f in os.listdir(folder) if f.endswith(".jpg")}


def empty_files_before(prog, moment):
    """Zero-byte recordings and pictures older than `moment` (a file being
    written by the running program may be empty for an instant)."""
    found = []
    for top in (prog.avi_folder, snapshot_folder(prog)):
        for folder, _, files in os.walk(top):
            for f in files:
                path = os.path.join(folder, f)
                if f.lower().endswith((".avi", ".jpg", ".bmp")) \
                        and os.path.getsize(path) == 0 and os.path.getmtime(path) < moment:
                    found.append(f)
    return found


def new_recording(prog, known):
    """The running recording's row (wjid 0, a name not seen before)."""
    rows = prog.query("select wjmc from avib where wjid = 0")
    fresh = [r[0] for r in rows if r[0] not in known]
    return fresh[0] if fresh else None


def first_frame_on_disk(prog, name, timeout=5):
    """The moment the recording's file first holds a frame (it is made empty
    and grows frame by frame); now when that takes longer than `timeout`."""
    path = prog.recording_path(name)
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if path and os.path.isfile(path) and os.path.getsize(path) > 4096:
            return time.monotonic()
        time.sleep(0.02)
    return time.monotonic()


def check_after_restart(prog, running, killed, durations, started_wall):
    """The checks after a restart. `killed` maps a recording's name to the
    seconds it was seen recording before its kill; `durations` caches the
    durations read so far. Returns the largest number of seconds lost."""
    check(integrity_ok(prog), "PRAGMA integrity_check is not ok")
    rows = prog.query("select wjmc, wjid from avib order by iid")
    names = set()
    for name, wjid in rows:
        if name == running:
            continue
        names.add(name)
        check(wjid == 1, f"the recording {name} is not finished (wjid {wjid})")
        path = prog.recording_path(name)
        check(os.path.isfile(path), f"the recording {name} has a row but no file")
        check(has_index(path), f"the recording {name} has no index")
        if name not in durations:
            d = probe_duration(path)
            check(d is not None and d > 0, f"the recording {name} does not play")
            durations[name] = d
    for f in prog.avi_files():
        name = os.path.basename(f)
        check(name == running or name in names, f"the recording {name} has no row")
    lost = 0.0
    for name, ran in killed.items():
        if name not in names:
            # Killed before a frame was written: nothing recorded, nothing kept.
            check(ran < 2.0, f"the recording {name} ({ran:.1f} s) was lost")
            continue
        d = durations[name]
        lost = max(lost, ran - d)
        check(d >= ran - LOST_SLACK,
              f"the recording {name} holds {d:.1f} s of the {ran:.1f} s before its kill")
        check(d <= ran + 5, f"the recording {name} holds {d:.1f} s, more than the "
              f"{ran:.1f} s it ran")
    for iid, path in prog.query("select iid, strpath from bjb order by iid"):
        check(path and os.path.isfile(path), f"alarm row {iid} names no file ({path!r})")
        try:
            with Image.open(path) as img:
                img.load()
                check(img.format == "JPEG", f"alarm picture {path} is {img.format}")
        except OSError as e:
            raise Failure(f"alarm picture {path} does not decode: {e}") from e
    empty = empty_files_before(prog, started_wall)
    check(not empty, f"empty files left: {empty}")
    return lost


def repairs_in(log):
    return log.count("rebuilt the index of the recording")


def scenario(exe, db, work, artefacts):
    seed = int(os.environ.get("KELVOR_CRASH_SEED", str(time.time_ns() % 1_000_000)))
    print(f"seed {seed} (KELVOR_CRASH_SEED={seed} repeats this run)", flush=True)
    rng = random.Random(seed)
    plan = [kind for kind, n in KILLS.items() for _ in range(n)]
    rng.shuffle(plan)

    desk = Registry.add(start_desktop(work, artefacts))
    prog = Registry.add(Program(desk, exe, db, work, camera=CAMERA,
                                settings={"strsfbj": "1"}))
    known = set()        # recording names of earlier runs
    killed = {}          # recording name -> seconds seen recording before the kill
    durations = {}
    rotated = set()      # recordings the rotation finished before a kill
    lost_most = 0.0
    counts = {kind: 0 for kind in KILLS}

    def restart(rotation=False):
        """Starts the program and waits for its recording; returns its name,
        the moment its first frame was on disk and the wall time of the
        start."""
        started_wall = time.time()
        if rotation:
            prog.env["KELVOR_TEST_ROTATION_MS"] = str(ROTATION_MS)
        else:
            prog.env.pop("KELVOR_TEST_ROTATION_MS", None)
        prog.start(wait_window=False)
        name = wait_until(lambda: check(prog.alive(), "the program ended") or
                          new_recording(prog, known), 40, "the new run's recording row",
                          interval=0.05)
        return name, first_frame_on_disk(prog, name), started_wall

    for i, kind in enumerate(plan, 1):
        if kind == "start-up":
            prog.start(wait_window=False)
            time.sleep(rng.uniform(0.5, 3.0))
            check(prog.alive(), f"the program ended (code {prog.proc.returncode})")
            prog.kill()
            counts[kind] += 1
            continue
        name, seen, started_wall = restart(rotation=kind == "rotation")
        lost_most = max(lost_most, check_after_restart(prog, name, killed, durations,
                                                       started_wall))
        if kind == "rotation":
            # The rotation finishes this recording; the kill comes in its
            # pause or as the next recording begins.
            wait_until(lambda: prog.query(
                f"select wjid from avib where wjmc = '{name}'") == [(1,)],
                ROTATION_MS / 1000 + 15, "the rotation to finish the recording", interval=0.02)
            killed[name] = time.monotonic() - seen
            rotated.add(name)  # closed by the rotation: nothing to repair
            known.add(name)
            # The first such kill falls in the rotation's one-second pause,
            # the others once the next recording has begun.
            pause_kill = counts[kind] == 0
            deadline = time.monotonic() + (rng.uniform(0.0, 0.9) if pause_kill
                                           else rng.uniform(1.2, 2.0))
            following, following_seen = None, None
            while time.monotonic() < deadline:
                if following is None:
                    following = new_recording(prog, known)
                    following_seen = time.monotonic()
                time.sleep(0.02)
            check(prog.alive(), f"the program ended (code {prog.proc.returncode})")
            prog.kill()
            following = following or new_recording(prog, known)
            check(pause_kill or following, "no recording began after the rotation's pause")
            if following:
                # Its first frame may not have reached the disk: nothing lost.
                killed[following] = time.monotonic() - (following_seen or time.monotonic())
                known.add(following)
            counts[kind] += 1
            continue
        if kind == "first second":
            time.sleep(rng.uniform(0.0, 1.0))
        elif kind == "alarm":
            before = snapshots(prog)
            wait_until(lambda: snapshots(prog) - before, 15, "an alarm snapshot", interval=0.02)
            time.sleep(rng.uniform(0.0, 0.4))
        else:
            time.sleep(rng.uniform(1.5, 5.0))
        check(prog.alive(), f"the program ended (code {prog.proc.returncode})")
        prog.kill()
        killed[name] = time.monotonic() - seen
        known.add(name)
        counts[kind] += 1

    # The last run: repaired once more, then ended as the desktop ends it.
    name, seen, started_wall = restart()
    lost_most = max(lost_most, check_after_restart(prog, name, killed, durations, started_wall))
    time.sleep(2)
    desk.screenshot("01-after-the-kills")
    took = prog.stop()
    check(took < 5, f"SIGTERM took {took:.1f} s")
    check_after_restart(prog, None, killed, durations, time.time())
    check(prog.query("select count(*) from avib where wjid = 0")[0][0] == 0,
          "a recording is left open after SIGTERM")
    check(has_index(prog.recording_path(name)), "the last recording has no index")

    kills = sum(counts.values())
    repairs = repairs_in(prog.log())
    kept = sum(1 for n in killed if n in durations and n not in rotated)
    print(f"kills {kills} ({', '.join(f'{k} {v}' for k, v in counts.items())}); "
          f"recordings killed {len(killed) - len(rotated)}, kept {kept}, finished by a "
          f"rotation just before a kill {len(rotated)}; largest loss {lost_most:.2f} s; "
          f"repairs reported {repairs}; alarm pictures {len(snapshots(prog))}")
    check(kills >= 20, "fewer than 20 kills")
    check(repairs >= kept,
          f"only {repairs} repairs reported for {kept} killed recordings")


if __name__ == "__main__":
    main(scenario)
