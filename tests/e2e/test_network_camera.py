"""A network camera as a user adds it: on the monitoring page "网络摄像机…"
opens the dialog; "添加" takes a name, the address of a local RTSP server
(GStreamer's, behind a login), the user name and the password; an address
that cannot work is refused with a message first. "测试连接" shows the
stream. Back on the page the camera is in the device list with its stream in
the format list; "开始监控" shows its picture and records it. The server
goes away and comes back: one line in the error report, and the recording
goes on in a new file by itself. SIGTERM ends the program in time; every
recording is finished and indexed, and the password is nowhere: not in the
program's output, a window title, the database or a file name."""

import os
import signal
import time

from kelvor_e2e import (Program, Registry, RtspServer, assert_window_draws, check,
                        check_recordings_finished, main, start_desktop, wait_for_recording,
                        wait_until)

PASSWORD = "Geheim-42!x"
MESSAGE = "秒没有送出画面"


def click_in(prog, window, name):
    w = next((w for w in prog.widgets() if w["name"] == name and w["window"] == window), None)
    check(w is not None, f"no control {name} in {window}")
    r = w["rect"]
    prog.desktop.click(r["x"] + r["w"] // 2, r["y"] + r["h"] // 2)
    return w


def type_into(prog, window, name, text):
    click_in(prog, window, name)
    prog.desktop.key("ctrl+a")
    prog.desktop.xdo("type", "--delay", "20", text)


def control(prog, window, name):
    return next((w for w in prog.widgets() if w["name"] == name and w["window"] == window), None)


def scenario(exe, db, work, artefacts):
    server = Registry.add(RtspServer(user="admin", password=PASSWORD))
    desk = Registry.add(start_desktop(work, artefacts))
    # No camera of the PC: the network camera is the only device.
    prog = Registry.add(Program(desk, exe, db, work, camera=None, settings={"strjrjk": "0"}))
    prog.start()

    prog.click_widget("networkCamerasButton")
    prog.window("网络摄像机")
    click_in(prog, "NetworkCameraDialog", "addButton")
    prog.window("添加网络摄像机")
    type_into(prog, "NetworkCameraEditor", "nameEdit", "gate")
    type_into(prog, "NetworkCameraEditor", "addressEdit", "ftp://127.0.0.1/h264")
    click_in(prog, "NetworkCameraEditor", "okButton")
    box = wait_until(lambda: next((w for w in prog.widgets() if w["class"] == "QMessageBox"),
                                  None), 10, "the message about the address")
    desk.screenshot("01-address-refused")
    desk.key("Return")
    wait_until(lambda: not any(w["class"] == "QMessageBox" for w in prog.widgets()), 10,
               "the message to close")
    type_into(prog, "NetworkCameraEditor", "addressEdit", server.address())
    type_into(prog, "NetworkCameraEditor", "userEdit", "admin")
    type_into(prog, "NetworkCameraEditor", "passwordEdit", PASSWORD)
    shot = desk.screenshot("02-editor")
    click_in(prog, "NetworkCameraEditor", "okButton")
    wait_until(lambda: control(prog, "NetworkCameraEditor", "okButton") is None, 10,
               "the editor to close")
    listed = wait_until(lambda: control(prog, "NetworkCameraDialog", "cameraList"), 10, "the list")
    lines = [r["cells"][0] for r in listed["table"]["rows"]]
    check(lines == [f"gate    {server.address()}"], f"the dialog lists {lines}")

    click_in(prog, "NetworkCameraDialog", "testButton")
    result = wait_until(
        lambda: (lambda w: w if w and w.get("text", "").startswith("连接成功") else None)(
            control(prog, "NetworkCameraDialog", "testResult")), 20, "the connection test")
    check("H264 640x480" in result["text"], f"the test shows {result['text']!r}")
    desk.screenshot("03-test-connection")
    click_in(prog, "NetworkCameraDialog", "closeButton")
    wait_until(lambda: control(prog, "NetworkCameraDialog", "closeButton") is None, 10,
               "the dialog to close")

    combo = prog.widget("ComboBox1")
    check(combo["items"] == ["gate"], f"the device list shows {combo['items']}")
    prog.click_widget("SpeedButton3")
    wait_for_recording(prog)
    view = prog.widget("ImageEnView1")["rect"]

    def picture():
        shot = desk.screenshot("04-monitoring")
        try:
            assert_window_draws(shot, (view["x"], view["y"], view["w"], view["h"]),
                                "the live picture", min_text=0)
        except Exception:  # noqa: BLE001 - not yet
            return None
        return shot
    wait_until(picture, 15, "the camera's picture", interval=0.5)
    formats = [r["cells"][0] for r in prog.widget("ListBox2")["table"]["rows"]]
    check(formats == ["H264 640x480 to 640x480"], f"the format list shows {formats}")
    time.sleep(3)

    # The camera goes away for a while and comes back.
    server.kill()
    wait_until(lambda: MESSAGE in prog.log(), 20, "the lost camera in the error report")
    desk.screenshot("05-camera-gone")
    check(prog.widget("SpeedButton3")["text"] == "停止监控", "monitoring was switched off")
    time.sleep(3)
    server.start()
    wait_for_recording(prog, count=2, timeout=40)
    time.sleep(4)
    desk.screenshot("06-camera-back")

    took = prog.stop()
    check(took < 5, f"SIGTERM took {took:.1f} s")
    rows, durations = check_recordings_finished(prog, expect_files=2)
    lines = [l for l in prog.log().splitlines() if MESSAGE in l]
    check(len(lines) == 1, f"the error report says it {len(lines)} times: {lines}")

    # The password is nowhere but in the settings file.
    check(PASSWORD not in prog.log(), "the password is in the program's output")
    titles = desk.run(["xdotool", "search", "--name", "."])
    check(PASSWORD not in titles, "the password is in a window title")
    with open(prog.db_path, "rb") as f:
        check(PASSWORD.encode() not in f.read(), "the password is in the database")
    for folder, _, files in os.walk(prog.folder):
        for name in files:
            check(PASSWORD not in name, f"the password is in the file name {name}")
    with open(os.path.join(prog.folder, "kelvor.ini"), encoding="utf-8") as f:
        check("[cameras]" in f.read(), "the camera was not kept in the settings file")
    print(f"network camera added, recorded {len(rows)} files of "
          f"{', '.join(f'{d:.1f}' for d in durations)} s around a drop")


if __name__ == "__main__":
    main(scenario)
