"""Three cameras at once: two test patterns and a network camera.

Monitoring starts by itself on the first pattern; the user chooses the
second pattern and the network camera in the device list and starts each,
then shows them in the grid (多画面). For a minute all three record, each
into its own folder, while the network camera's server is killed and
started again. Then:

 - each pattern recording is one file that covers the wall-clock span of its
   monitoring within 2 s (the network camera's loss cost them nothing);
 - the network camera's recordings cover the spans before and after its
   loss within 2 s, and its loss and return are a line each in the error
   report, naming it;
 - every row of avib and bjb names its camera;
 - after a restart all three cameras are monitored again."""

import os
import time

from kelvor_e2e import (Program, Registry, RtspServer, assert_window_draws, camera_entry, check,
                        has_index, main, probe_duration, start_desktop, wait_until)

PATTERNS = ["Kelvor test pattern", "Kelvor test pattern 2"]
NETWORK = "门口 camera"
CAMERAS = PATTERNS + [NETWORK]
LOST = f"摄像头“{NETWORK}” 5 秒没有送出画面"
BACK = f"摄像头“{NETWORK}”又送出了画面"


def rows_of(prog, camera):
    return prog.query(f"select strpath, wjid from avib where sxt = '{camera}' order by iid")


def wait_for_row(prog, camera, count, timeout=30):
    """Waits for the camera's `count`-th recording row; returns the moment
    it appeared."""
    wait_until(lambda: len(rows_of(prog, camera)) >= count, timeout,
               f"recording {count} of {camera}", interval=0.1)
    return time.time()


def choose(prog, name):
    """Picks a camera in the device list as a user does: the list opened
    with a click, the arrow keys, Enter."""
    combo = prog.widget("ComboBox1")
    target = combo["items"].index(name)
    steps = target - combo["current"]
    if steps:
        prog.click_widget("ComboBox1")
        time.sleep(0.4)
        prog.desktop.key(*(["Down"] * steps if steps > 0 else ["Up"] * -steps))
        prog.desktop.key("Return")
    wait_until(lambda: prog.widget("ComboBox1")["current"] == target, 5, f"{name} chosen")


def start_camera(prog, name):
    choose(prog, name)
    check(prog.widget("SpeedButton3")["text"] == "开始监控", f"{name} shows as monitored")
    prog.click_widget("SpeedButton3")
    wait_until(lambda: prog.widget("SpeedButton3")["text"] == "停止监控", 10,
               f"{name} to be monitored")
    return wait_for_row(prog, name, 1)


def check_grid(prog, desk, shot_name):
    tiles = []
    for i in range(4):
        tiles.append(prog.widget(f"cameraTile{i}"))
    names = [prog.widget(f"cameraTileName{i}")["text"] for i in range(3)]
    check(sorted(names) == sorted(CAMERAS), f"the tiles are named {names}")
    shot = desk.screenshot(shot_name)
    for i in range(3):
        r = prog.widget(f"cameraTileView{i}")["rect"]
        assert_window_draws(shot, (r["x"], r["y"], r["w"], r["h"]), f"tile {i} ({names[i]})",
                            min_text=0)
    return shot


def scenario(exe, db, work, artefacts):
    server = Registry.add(RtspServer(mounts=("/h264=h264:640x480@15",)))
    desk = Registry.add(start_desktop(work, artefacts))
    prog = Registry.add(Program(
        desk, exe, db, work, camera="pattern:fps=15;pattern:fps=15",
        settings={"strjrjk": "1", "strsfbj": "1"},
        cameras=[camera_entry(NETWORK, server.address())]))
    prog.start()
    started = {PATTERNS[0]: wait_for_row(prog, PATTERNS[0], 1)}
    for name in CAMERAS[1:]:
        started[name] = start_camera(prog, name)
    wait_until(lambda: prog.widget("gridButton"), 10, "the grid button")
    prog.click_widget("gridButton")
    wait_until(lambda: prog.widget("cameraGrid"), 10, "the grid")
    time.sleep(3)
    check_grid(prog, desk, "01-grid")

    # The network camera's server goes for a while and comes back.
    time.sleep(15)
    server.kill()
    killed = time.time()
    wait_until(lambda: LOST in prog.log(), 20, "the lost camera in the error report")
    desk.screenshot("02-network-camera-gone")
    server.start()
    back = wait_for_row(prog, NETWORK, 2, timeout=60)
    wait_until(lambda: BACK in prog.log(), 10, "the camera's return in the error report")
    remaining = 60 - (time.time() - started[NETWORK])
    if remaining > 0:
        time.sleep(remaining)
    check_grid(prog, desk, "03-grid-after-a-minute")
    took = prog.stop()
    ended = time.time() - took / 2
    check(took < 5, f"SIGTERM took {took:.1f} s")

    spans = []
    for name in PATTERNS:
        rows = rows_of(prog, name)
        check(len(rows) == 1, f"{name} has {len(rows)} recordings: {rows}")
        path, wjid = rows[0]
        check(os.path.dirname(path) == os.path.join(prog.avi_folder, name),
              f"{name} recorded into {path}")
        check(wjid == 1 and has_index(path), f"{name}'s recording is not finished")
        span, duration = ended - started[name], probe_duration(path)
        check(duration is not None and abs(duration - span) <= 2,
              f"{name}'s recording lasts {duration} s for {span:.1f} s of monitoring")
        spans.append(f"{name}: {duration:.1f} s of {span:.1f} s")
    rows = rows_of(prog, NETWORK)
    check(len(rows) == 2, f"the network camera has {len(rows)} recordings: {rows}")
    for (path, wjid), span in zip(rows, (killed - started[NETWORK], ended - back)):
        check(os.path.dirname(path) == os.path.join(prog.avi_folder, NETWORK),
              f"the network camera recorded into {path}")
        check(wjid == 1 and has_index(path), f"{os.path.basename(path)} is not finished")
        duration = probe_duration(path)
        check(duration is not None and abs(duration - span) <= 2,
              f"the network camera's recording lasts {duration} s for {span:.1f} s")
        spans.append(f"{NETWORK}: {duration:.1f} s of {span:.1f} s")
    unnamed = prog.query("select count(*) from avib where sxt is null or sxt not in "
                         f"('{PATTERNS[0]}', '{PATTERNS[1]}', '{NETWORK}')")[0][0]
    check(unnamed == 0, f"{unnamed} recording rows name no camera of the run")
    alarms = dict(prog.query("select sxt, count(*) from bjb group by sxt"))
    check(set(alarms) <= set(CAMERAS), f"alarm rows name {sorted(alarms)}")
    for name in PATTERNS:
        check(alarms.get(name, 0) > 0, f"{name}'s walking figure raised no alarm: {alarms}")
    log = prog.log()
    check(log.count(LOST) == 1 and log.count(BACK) == 1,
          f"the network camera's loss and return are not a line each:\n{log}")
    check("没有送出画面" not in log.replace(LOST, ""), "another camera was reported lost")

    # A restart monitors all three again.
    prog.start()
    wait_until(lambda: all(prog.query(f"select count(*) from avib where sxt = '{n}' and wjid = 0")
                           [0][0] == 1 for n in CAMERAS), 30, "all three cameras monitored again")
    # The camera chosen last (the network camera) shows its picture again.
    view = prog.widget("ImageEnView1")["rect"]

    def picture():
        shot = desk.screenshot("04-after-restart")
        try:
            assert_window_draws(shot, (view["x"], view["y"], view["w"], view["h"]),
                                "the chosen camera's picture", min_text=0)
        except Exception:  # noqa: BLE001 - not yet
            return None
        return shot
    wait_until(picture, 20, "the chosen camera's picture after the restart", interval=0.5)
    prog.stop()
    print("; ".join(spans) + f"; alarms {alarms}")


if __name__ == "__main__":
    main(scenario)
