"""The recording archive as a user meets it: the program's recording folder
holds recordings of earlier days (files in the program's own naming with
their rows), and the program records with the test camera. On the page
"视频回放" the user picks yesterday and today with the date picker, presses
"查询" and sees exactly the finished recordings of those two days; plays one
with ▶ in the video window; selects two rows and deletes them with their
files. The other recordings stay, the running recording goes on, and
SIGTERM afterwards finishes it. "删除全部视频文件" then deletes what is listed,
files and rows, and leaves the recordings outside the range whole."""

import datetime
import os
import sqlite3
import time

from PIL import Image

from kelvor_e2e import (Failure, Program, Registry, assert_window_draws, check, check_recordings_finished, has_index, main, make_video, settings_written, start_desktop, wait_for_recording, wait_until)


def lay_out_recordings(prog, today):
    """Recordings of yesterday (three), today (two) and of a day before the
    range (one), named and entered as the program names and enters its own.
    Returns {day: [paths]} in the order of their rows."""
    yesterday = today - datetime.timedelta(days=1)
    earlier = today - datetime.timedelta(days=4)
    plan = [(earlier, (10, 0, 0), 3),
            (yesterday, (8, 0, 0), 3), (yesterday, (9, 30, 15), 4), (yesterday, (23, 59, 50), 5),
            (today, (0, 0, 5), 4), (today, (0, 1, 40), 5)]
    os.makedirs(prog.avi_folder, exist_ok=True)
    made = {}
    con = sqlite3.connect(prog.db_path)
    try:
        for day, (h, m, s), seconds in plan:
            start = datetime.datetime.combine(day, datetime.time(h, m, s))
            name = start.strftime("%y%m%d%H%M%S") + ".avi"
            path = make_video(os.path.join(prog.avi_folder, name), seconds=seconds)
            con.execute("insert into avib(sj, drq, wjmc, strpath, wjid) values (?, ?, ?, ?, 1)",
                        (start.strftime("%Y-%m-%d %H:%M:%S"), day.isoformat(), name, path))
            made.setdefault(day, []).append(path)
        con.commit()
    finally:
        con.close()
    return made


def control_in(prog, window, name, timeout=10):
    """The visible control `name` of the window whose object name is `window`."""
    def find():
        for w in prog.widgets():
            if w["name"] == name and w["window"] == window and w["rect"]["w"] > 0:
                return w
        return None
    return wait_until(find, timeout, f"the control {name} of {window}", interval=0.3)


def click_rect(desk, r, double=False):
    desk.click(r["x"] + r["w"] // 2, r["y"] + r["h"] // 2, double=double)


def play_list(prog):
    """The rows of sglist as the page shows them: (No., 名称, 全名) of each
    data row, with the grid's description."""
    grid = prog.widget("sglist")
    titles = [c["text"] for c in grid["table"]["columns"]]
    no, name, full = titles.index("No."), titles.index("名称"), titles.index("全名")
    rows = [(r["cells"][no], r["cells"][name], r["cells"][full]) for r in grid["table"]["rows"]]
    # An empty list keeps one blank row.
    rows = [r for r in rows if r != ("", "", "")]
    return rows, grid


def name_cell(grid, row):
    """The screen rectangle of the "名称" cell of data row `row` (0-based)."""
    col = next(c for c in grid["table"]["columns"] if c["text"] == "名称")
    r = grid["table"]["rows"][row]
    check(r["h"] > 0 and col["w"] > 0, f"row {row + 1} of the play list is out of sight")
    return {"x": col["x"], "y": r["y"], "w": col["w"], "h": r["h"]}


def pick_date(prog, desk, field, button, want, how):
    """Focus the date field, open the picker with its ">>>" button, move the
    calendar to `want` (by the arrow keys, or a click on the day's cell) and
    confirm with OK; returns the field's text afterwards."""
    prog.click_widget(field)
    # The ">>>" button shows while the field has the focus.
    prog.click_widget(button)
    picker = prog.window("选择日期")
    check(picker["name"] == "BrDateForm", f"the date picker is {picker['name']!r}")
    shown = datetime.date(int(control_in(prog, "BrDateForm", "lblYear")["text"]),
                          int(control_in(prog, "BrDateForm", "lblMonth")["text"]),
                          int(control_in(prog, "BrDateForm", "lblDay")["text"]))
    if how == "keys":
        steps = (want - shown).days
        for _ in range(abs(steps)):
            desk.key("Left" if steps < 0 else "Right")
    else:
        calendar = next(w for w in prog.widgets()
                        if w["window"] == "BrDateForm" and "table" in w)
        # Days of the months before and after show too: a day up to the 14th
        # is the month's own at its first place, a later one at its last.
        hits = [(i, j) for i, r in enumerate(calendar["table"]["rows"][1:], start=1)
                for j, t in enumerate(r["cells"]) if t == str(want.day)]
        check(hits, f"day {want.day} is not on the calendar")
        i, j = hits[0] if want.day <= 14 else hits[-1]
        col, row = calendar["table"]["columns"][j], calendar["table"]["rows"][i]
        click_rect(desk, {"x": col["x"], "y": row["y"], "w": col["w"], "h": row["h"]})
    wait_until(lambda: control_in(prog, "BrDateForm", "lblDay")["text"] == str(want.day),
               10, f"the calendar to show day {want.day}")
    desk.screenshot(f"01-picker-{field}")
    prog.click_widget("btnOk")
    wait_until(lambda: not any(w["name"] == "BrDateForm" for w in prog.widgets()), 10,
               "the date picker to close")
    return prog.widget(field)["text"]


def answer_question(prog, desk, title, yes_texts=("&Yes", "Yes", "是(&Y)")):
    box = prog.window(title)
    b = box["rect"]
    for w in prog.widgets():
        r = w["rect"]
        inside = b["x"] <= r["x"] < b["x"] + b["w"] and b["y"] <= r["y"] < b["y"] + b["h"]
        if inside and w["class"] == "QPushButton" and w.get("text") in yes_texts:
            click_rect(desk, r)
            return
    raise Failure(f"no Yes button in the box {title!r}")


def pixels(png, rect):
    x, y, w, h = rect
    return Image.open(png).convert("RGB").crop((x, y, x + w, y + h)).tobytes()


def running_recording(prog):
    rows = prog.query("select strpath from avib where wjid = 0")
    check(len(rows) == 1, f"{len(rows)} recordings being written, expected one")
    return rows[0][0]


def growing(path, timeout=15):
    size = os.path.getsize(path)
    wait_until(lambda: os.path.getsize(path) > size, timeout, f"{os.path.basename(path)} to grow")


def scenario(exe, db, work, artefacts):
    desk = Registry.add(start_desktop(work, artefacts))
    prog = Registry.add(Program(desk, exe, db, work))
    today = datetime.date.today()
    yesterday = today - datetime.timedelta(days=1)
    made = lay_out_recordings(prog, today)
    prog.start()
    wait_for_recording(prog, count=len(sum(made.values(), [])) + 1)
    own = running_recording(prog)

    # The page opens with the last month listed; the user narrows it to
    # yesterday and today with the date picker.
    prog.open_page("视频回放")
    prog.widget("queryButton")
    shown = {w["name"] for w in prog.widgets()}
    check("dateFrom" in shown and "dateFromButton" not in shown,
          "the from-field's >>> button shows while the field has no focus")
    got = pick_date(prog, desk, "dateFrom", "dateFromButton", yesterday, "keys")
    check(got == yesterday.isoformat(), f"the from-field shows {got!r}")
    # The focus went on to the to-field, whose button shows now.
    shown = {w["name"] for w in prog.widgets()}
    check("dateToButton" in shown and "dateFromButton" not in shown,
          "the focus did not move on to the to-field")
    got = pick_date(prog, desk, "dateTo", "dateToButton", today, "click")
    check(got == today.isoformat(), f"the to-field shows {got!r}")
    prog.click_widget("queryButton")
    expected = made[yesterday] + made[today]

    def listed():
        rows, _ = play_list(prog)
        return [full for _, _, full in rows] == expected and rows
    try:
        rows = wait_until(listed, 10, "the query to list the recordings of the two days")
    except Failure:
        raise Failure(f"the list shows {play_list(prog)[0]}, expected {expected}")
    desk.screenshot("02-listed")
    for i, (no, name, full) in enumerate(rows, start=1):
        check(no == str(i), f"row {i} is numbered {no!r}")
        check(name == os.path.splitext(os.path.basename(full))[0],
              f"row {i} is named {name!r} for {full}")
    check(own not in [r[2] for r in rows], "the recording being written is listed")

    # ▶ plays the selected row in the video window.
    rows, grid = play_list(prog)
    click_rect(desk, name_cell(grid, 2))
    prog.click_widget("playBtn")
    video = prog.widget("FrmDisplayScr", timeout=15)["rect"]
    area = (video["x"], video["y"], video["w"], video["h"])

    def drawn():
        shot = desk.screenshot("03-playing")
        try:
            assert_window_draws(shot, area, "the video window")
        except Failure:
            return None
        return shot
    try:
        first = wait_until(drawn, 10, "the video window to show the recording", interval=0.5)
    except Failure:
        assert_window_draws(desk.screenshot("03-playing"), area, "the video window")
        raise

    def moved():
        later = desk.screenshot("03-playing-later")
        return pixels(later, area) != pixels(first, area)
    wait_until(moved, 10, "the video window to show the next pictures", interval=0.5)

    # Rows 2 and 3 (the one playing among them) go with their files.
    rows, grid = play_list(prog)
    click_rect(desk, name_cell(grid, 1))
    desk.xdo("keydown", "shift")
    try:
        click_rect(desk, name_cell(grid, 2))
    finally:
        desk.xdo("keyup", "shift")
    rows, grid = play_list(prog)
    selected = [i for i, r in enumerate(grid["table"]["rows"]) if r["selected"]]
    check(selected == [1, 2], f"rows {[i + 1 for i in selected]} are selected, expected 2 and 3")
    prog.click_widget("deleteButton")
    answer_question(prog, desk, "询问")
    box = control_in(prog, "FrmConfirmDel", "CheckBox1")
    check(not box["checked"], "同时删除磁盘文件 is ticked when the dialog opens")
    click_rect(desk, box["rect"])
    wait_until(lambda: control_in(prog, "FrmConfirmDel", "CheckBox1")["checked"], 5,
               "the box to be ticked")
    desk.screenshot("04-confirm")
    click_rect(desk, control_in(prog, "FrmConfirmDel", "btnOk")["rect"])
    gone = expected[1:3]
    kept = [expected[0]] + expected[3:]
    wait_until(lambda: not any(os.path.exists(p) for p in gone), 10, "the two files to go")
    check(all(os.path.exists(p) for p in kept + made[today - datetime.timedelta(days=4)]),
          "a recording that was not selected is gone")
    check(prog.alive(), "the program ended while deleting")
    check(not [w for w in prog.widgets() if w.get("title") and w["class"] == "QMessageBox"],
          "a message box opened after deleting")
    rows, _ = play_list(prog)
    check([r[2] for r in rows] == kept, f"the list shows {rows} after deleting")
    check([r[0] for r in rows] == ["1", "2", "3"], f"the rows are numbered {[r[0] for r in rows]}")
    desk.screenshot("05-deleted")
    # A new query no longer finds them.
    prog.click_widget("queryButton")
    time.sleep(1.5)
    rows, _ = play_list(prog)
    check([r[2] for r in rows] == kept, f"a new query lists {rows}")

    # "删除全部视频文件" deletes the listed recordings with their rows, and no
    # other row: the recording of four days ago, outside the range, keeps its
    # file and its row, and a wider query still finds it.
    earlier = made[today - datetime.timedelta(days=4)]
    prog.click_widget("deleteAllButton")
    answer_question(prog, desk, "询问")
    wait_until(lambda: not any(os.path.exists(p) for p in kept), 10, "the listed files to go")
    rows_left = [p for (p,) in prog.query("select strpath from avib where wjid = 1")]
    check(rows_left == earlier, f"the finished rows left are {rows_left}, expected {earlier}")
    check(all(os.path.exists(p) for p in earlier), "the earlier recording's file is gone")
    field = prog.widget("dateFrom")["rect"]
    click_rect(desk, field)
    desk.key("ctrl+a")
    desk.xdo("type", "--delay", "40", (today - datetime.timedelta(days=5)).isoformat())
    prog.click_widget("queryButton")
    try:
        wait_until(lambda: [r[2] for r in play_list(prog)[0]] == earlier, 10,
                   "a wider query to find the earlier recording")
    except Failure:
        raise Failure(f"a wider query lists {play_list(prog)[0]}, expected {earlier}")
    desk.screenshot("06-after-delete-all")

    # The recording went on all along.
    check(running_recording(prog) == own, "the running recording changed")
    growing(own)
    took = prog.stop()
    check(took < 5, f"SIGTERM took {took:.1f} s")
    check(prog.query(f"select wjid from avib where strpath = '{own}'") == [(1,)],
          "the program's recording is not finished")
    check(has_index(own), "the program's recording has no index")
    check_recordings_finished(prog, expect_files=len(earlier) + 1)
    settings_written(prog)


if __name__ == "__main__":
    main(scenario)
