"""The settings page: with the default settings a figure walking past the
camera leaves no snapshot. The user opens "基础数据设置", ticks "启用报警截图功能"
and "开机自动启动本程序", saves and closes "数据保存成功！" with Enter; the
settings file holds both flags, the desktop's autostart entry starts this
program, and the next figure walking in leaves alarm snapshots (JPEG files in
sourcejpg, rows in bjb). The folder dialog "确定路径" opens from "选择目录",
draws, and "返回" closes it leaving the folder field as it was."""

import configparser
import os
import shlex
import shutil
import time

from PIL import Image

from kelvor_e2e import (Program, Registry, assert_window_draws, check, dark_pixel_share, main, start_desktop, wait_for_recording, wait_until)

# A figure every 8 s for 3 s keeps the run short.
CAMERA = "pattern:interval=8,duration=3"


def rect(w):
    r = w["rect"]
    return (r["x"], r["y"], r["w"], r["h"])


def control_in(program, window, name, timeout=10):
    """A visible control of the window (top-level object name) `window`."""
    def find():
        for w in program.widgets():
            if w["window"] == window and w["name"] == name and w["rect"]["w"] > 0:
                return w
        return None
    return wait_until(find, timeout, f"the control {name} of {window}", interval=0.3)


def message_box(program, text, timeout=10):
    """The top-level window other than the main window that shows `text`."""
    def find():
        widgets = program.widgets()
        for w in widgets:
            if w.get("text") == text and w["window"] != "MainFrm":
                for top in widgets:
                    if top["name"] == w["window"] and "title" in top:
                        return top
        return None
    return wait_until(find, timeout, f"the message {text!r}", interval=0.3)


def shown_texts(program):
    return {w.get("text") for w in program.widgets()}


def tick(program, name):
    """Ticks a check box with a click on its indicator, as a user does."""
    box = program.widget(name)
    check(not box["checked"], f"{name} is ticked already")
    r = box["rect"]
    program.desktop.click(r["x"] + 8, r["y"] + r["h"] // 2)
    wait_until(lambda: program.widget(name)["checked"], 5, f"{name} to be ticked")


def snapshots(program):
    folder = os.path.join(program.folder, "sourcejpg")
    if not os.path.isdir(folder):
        return []
    # Oldest first (the names' counters have no leading zeros).
    return sorted((os.path.join(folder, f) for f in os.listdir(folder)
                   if f.lower().endswith(".jpg")), key=os.path.getmtime)


def alarm_rows(program):
    return program.query("select strpath, sendbz from bjb order by iid")


def shows_figure(path):
    """A snapshot that decodes as a JPEG picture and shows the dark figure
    (about a tenth of the picture; the empty room has hardly any)."""
    try:
        with Image.open(path) as img:
            if img.format != "JPEG":
                return False
            grey = img.convert("L")
    except OSError:  # still being written
        return False
    hist = grey.histogram()
    return sum(hist[:60]) / sum(hist) > 0.06


class LiveView:
    """Watches the live view for the figure: clearly more dark pixels than
    the emptiest picture seen so far (the figure may already stand there
    at the first look)."""

    def __init__(self, program):
        self.program = program
        self.emptiest = None

    def dark_share(self):
        view = rect(self.program.widget("ImageEnView1"))
        share = dark_pixel_share(self.program.desktop.screenshot("live-view"), view, limit=60)
        self.emptiest = share if self.emptiest is None else min(self.emptiest, share)
        return share

    def figure_seen(self):
        return self.dark_share() > self.emptiest + 0.04

    def figure_gone(self):
        return self.dark_share() < self.emptiest + 0.02


def read_settings(program):
    parser = configparser.ConfigParser(interpolation=None)
    parser.optionxform = str
    path = os.path.join(program.folder, "kelvor.ini")
    check(os.path.exists(path), "the settings file was not written")
    with open(path, encoding="utf-8") as f:
        parser.read_file(f)
    sections = [s for s in parser.sections() if s.lower() == "judge"]
    check(sections, "the settings file has no [Judge] section")
    return {k.lower(): v for k, v in parser[sections[0]].items()}


def read_desktop_entry(path):
    parser = configparser.ConfigParser(interpolation=None)
    parser.optionxform = str
    with open(path, encoding="utf-8") as f:
        parser.read_file(f)
    check(parser.has_section("Desktop Entry"), "the autostart file has no [Desktop Entry]")
    return parser["Desktop Entry"]


def scenario(exe, db, work, artefacts):
    desk = Registry.add(start_desktop(work, artefacts))
    prog = Registry.add(Program(desk, exe, db, work, camera=CAMERA))
    prog.start()
    wait_for_recording(prog)
    autostart = os.path.join(prog.home, ".config", "autostart", "mowlex.desktop")
    check(not os.path.exists(autostart), "an autostart entry exists before the user asked")

    # 1. Alarms are off: the figure walks past and leaves nothing.
    live = LiveView(prog)
    wait_until(live.figure_seen, 30, "the figure in the live view", interval=0.3)
    desk.screenshot("01-figure-alarms-off")
    wait_until(live.figure_gone, 30, "the figure to leave", interval=0.3)
    time.sleep(1.5)  # a few alarm ticks after it went
    check(not snapshots(prog), "snapshots while alarms are off: " +
          ", ".join(os.path.basename(f) for f in snapshots(prog)))
    check(not alarm_rows(prog), "alarm rows while alarms are off")

    # 2. The settings page.
    prog.open_page("基础数据设置")
    page = wait_until(lambda: next((w for w in prog.widgets() if w["name"] == "TabSheet4"
                                    and w["rect"]["w"] > 0), None), 10, "the settings page")
    time.sleep(0.5)
    shot = desk.screenshot("02-settings-page")
    assert_window_draws(shot, rect(page), "the settings page", min_text=0.001)
    edit5 = prog.widget("Edit5")["text"]
    check(os.path.normpath(edit5) == os.path.join(prog.folder, "avi"),
          f"the recording folder field shows {edit5!r}")
    tick(prog, "cbb5")
    tick(prog, "cbb1")
    desk.screenshot("03-ticked")
    prog.click_widget("BitBtn4")
    box = message_box(prog, "数据保存成功！")
    time.sleep(0.3)
    shot = desk.screenshot("04-saved")
    assert_window_draws(shot, rect(box), "the box 数据保存成功！")
    desk.key("Return")
    wait_until(lambda: "数据保存成功！" not in shown_texts(prog), 10, "the box to close")
    time.sleep(0.3)
    desk.screenshot("05-after-save")

    # 3. What the save left on disk, and the alarms it switched on.
    settings = read_settings(prog)
    check(settings.get("strsfbj") == "1", f"strsfbj is {settings.get('strsfbj')!r}")
    check(settings.get("strkjqy") == "1", f"strkjqy is {settings.get('strkjqy')!r}")
    check(os.path.exists(autostart), "no autostart entry after ticking 开机自动启动本程序")
    entry = read_desktop_entry(autostart)
    check(entry.get("Type") == "Application", f"the autostart entry's Type is {entry.get('Type')}")
    program_file = os.path.join(prog.folder, "kelvor")
    argv = shlex.split(entry.get("Exec", ""))
    check(argv and os.path.isabs(argv[0]) and
          os.path.realpath(argv[0]) == os.path.realpath(program_file),
          f"the autostart entry runs {entry.get('Exec')!r}, not {program_file}")

    # The figure may first leave snapshots of the empty room (a reference
    # taken while it stood there); one walking in past an empty reference
    # comes within two visits.
    wait_until(lambda: any(shows_figure(f) for f in snapshots(prog)), 40,
               "an alarm snapshot of the figure", interval=0.5)
    desk.screenshot("06-alarm")
    time.sleep(1)
    files = snapshots(prog)
    rows = alarm_rows(prog)
    check(rows, "alarm snapshots without rows in bjb")
    listed = {os.path.realpath(path) for path, _ in rows}
    for path, sent in rows:
        check(os.path.exists(path), f"the alarm row names a missing file {path}")
        check(os.path.dirname(os.path.realpath(path)) ==
              os.path.realpath(os.path.join(prog.folder, "sourcejpg")),
              f"the alarm row's file {path} is not in sourcejpg")
        check(sent == "N", f"a new alarm row is marked {sent!r}")
    on_disk = [os.path.realpath(f) for f in files]
    check(listed <= set(on_disk), "alarm rows without a JPEG file")
    # The newest file's row may be a moment behind it.
    check(set(on_disk[:-1]) <= listed, "alarm snapshots without a row in bjb")
    for f in files:
        shutil.copy(f, os.path.join(artefacts, "snapshot-" + os.path.basename(f)))

    # 4. The folder dialog opens and "返回" leaves the folder as it was.
    prog.open_page("基础数据设置")
    folder_field = prog.widget("Edit5")["text"]
    prog.click_widget("BitBtn5")
    dialog = prog.window("确定路径", timeout=15)
    time.sleep(0.8)
    dialog = prog.window("确定路径")
    size = (dialog["rect"]["w"], dialog["rect"]["h"])
    check(size == (614, 412), f"the folder dialog is {size[0]} x {size[1]}")
    shot = desk.screenshot("07-folder-dialog")
    assert_window_draws(shot, rect(dialog), "the folder dialog")
    back = control_in(prog, dialog["name"], "BitBtn2")
    check(back["text"] == "返回", f"the dialog's button reads {back['text']!r}")
    desk.click(back["rect"]["x"] + back["rect"]["w"] // 2,
               back["rect"]["y"] + back["rect"]["h"] // 2)
    wait_until(lambda: not any(w.get("title") == "确定路径" for w in prog.widgets()), 10,
               "the folder dialog to close")
    check(prog.widget("Edit5")["text"] == folder_field, "返回 changed the folder field")
    desk.screenshot("08-dialog-closed")

    # 5. Log-off.
    check(prog.alive(), "the program ended")
    took = prog.stop()
    check(took < 5, f"SIGTERM took {took:.1f} s")
    print(f"{len(files)} snapshot(s), {len(rows)} alarm row(s)")


if __name__ == "__main__":
    main(scenario)
