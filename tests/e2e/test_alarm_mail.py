"""Alarm mail: with the settings file's [smtp] section pointing at a local
mail server, the user switches mail on in the settings page; the snapshots of
a figure walking through the picture arrive by mail, zipped, within seconds.
The server then goes away for a while as snapshots keep coming and comes back
on the same port: every snapshot is mailed in the end, none is lost."""

import json
import os
import re
import shutil
import socket
import subprocess
import time
import zipfile

from kelvor_e2e import (Failure, Program, Registry, check, main, start_desktop, wait_until)

SERVER_SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support",
                             "smtp_server.py")
USER = "alarmbox"
PASSWORD = "s3cret-pass"
RECIPIENT = "guard@example.com"
SUBJECT = "报警数据发送时间："
OUTAGE_SECONDS = 60


class MailServer:
    """The local mail servers of the mail tests, its plain one on a fixed
    port; messages land in `out` as msg-N.json with the attachments beside."""

    def __init__(self, work, out, port):
        self.out = out
        os.makedirs(out, exist_ok=True)
        cert, key = os.path.join(work, "cert.pem"), os.path.join(work, "key.pem")
        if not os.path.exists(cert):
            subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                            "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key, "-out",
                            cert, "-days", "2", "-subj", "/CN=127.0.0.1"],
                           check=True, capture_output=True)
        log = open(os.path.join(work, "smtp-server.log"), "ab")
        self.proc = subprocess.Popen(
            ["/usr/bin/python3", SERVER_SCRIPT, "--out", out, "--cert", cert, "--key", key,
             "--user", USER, "--password", PASSWORD, "--plain-port", str(port)],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=log)
        line = self.proc.stdout.readline()
        check(line, f"the mail server did not start (code {self.proc.poll()})")
        self.ports = json.loads(line)
        check(self.ports["plain"] == port, f"the mail server took port {self.ports['plain']}")

    def close(self):
        if self.proc.poll() is None:
            self.proc.stdin.close()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()

    def messages(self):
        out = []
        for f in os.listdir(self.out):
            if f.startswith("msg-") and f.endswith(".json"):
                with open(os.path.join(self.out, f), encoding="utf-8") as fh:
                    out.append(json.load(fh))
        return out


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def mailed_pictures(servers):
    """Every picture that arrived, as {entry name: [contents, ...]}, after
    checking each mail: the recipient, the subject, one zip attachment of
    JPEG files with bare names."""
    pictures = {}
    for server in servers:
        for msg in server.messages():
            check(msg["rcpt_tos"] == [RECIPIENT], f"mail to {msg['rcpt_tos']}")
            # The time as the program writes it: "H:mm:ss" (no leading zero).
            check(re.fullmatch(SUBJECT + r"\d{4}-\d\d-\d\d \d{1,2}:\d\d:\d\d", msg["subject"]),
                  f"mail subject {msg['subject']!r}")
            zips = [a for a in msg["attachments"] if a["filename"].endswith(".zip")]
            check(len(zips) == 1 and len(msg["attachments"]) == 1,
                  f"mail attachments {[a['filename'] for a in msg['attachments']]}")
            with zipfile.ZipFile(zips[0]["path"]) as z:
                check(z.testzip() is None, f"{zips[0]['filename']} is damaged")
                names = z.namelist()
                check(0 < len(names) <= 20, f"{zips[0]['filename']} holds {len(names)} entries")
                for name in names:
                    check("/" not in name and name.endswith(".jpg"),
                          f"entry {name!r} in {zips[0]['filename']}")
                    data = z.read(name)
                    check(data[:2] == b"\xff\xd8", f"{name} in the mail is no JPEG")
                    pictures.setdefault(name, []).append(data)
    return pictures


def snapshot_rows(prog):
    return prog.query("select iid, strpath, sendbz from bjb order by iid")


def marked_rows_mailed(prog, servers):
    """Every row marked "Y" has its picture in some mail (the marking follows
    the server's 250, which follows the message file: so the rows are read
    first)."""
    rows = snapshot_rows(prog)
    pictures = mailed_pictures(servers)
    for iid, path, sendbz in rows:
        if sendbz == "Y":
            check(os.path.basename(path) in pictures,
                  f"row {iid} ({os.path.basename(path)}) is marked mailed but never arrived")
    return pictures


def switch_mail_on(prog, desk):
    prog.open_page("基础数据设置")
    box = prog.widget("CheckBox1")
    if not box["checked"]:
        # On the box itself: the control spans the group, its text does not.
        r = box["rect"]
        desk.click(r["x"] + 8, r["y"] + r["h"] // 2)
    wait_until(lambda: prog.widget("CheckBox1")["checked"], 10, "启用发送邮箱功能 to be ticked")
    prog.click_widget("Edit3")
    desk.key("ctrl+a")
    desk.xdo("type", "--delay", 40, RECIPIENT)
    wait_until(lambda: prog.widget("Edit3")["text"] == RECIPIENT, 10,
               f"the address in Edit3 (it shows {prog.widget('Edit3')['text']!r})")
    prog.click_widget("BitBtn4")
    wait_until(lambda: any(w.get("text") == "数据保存成功！" for w in prog.widgets()), 10,
               "the box 数据保存成功！")
    desk.screenshot("01-mail-switched-on")
    desk.key("Return")
    wait_until(lambda: not any(w.get("text") == "数据保存成功！" for w in prog.widgets()), 10,
               "the box to close")
    with open(os.path.join(prog.folder, "kelvor.ini"), encoding="utf-8") as f:
        ini = f.read()
    check("strqyemail=1" in ini and f"stremail={RECIPIENT}" in ini,
          "the saved settings do not switch mail on")
    check("[smtp]" in ini and f"user={USER}" in ini, "saving the settings lost the [smtp] section")


def scenario(exe, db, work, artefacts):
    try:
        run(exe, db, work, artefacts)
    except Failure:
        # The mails, the database and the snapshots are kept for a look.
        for item in ("mail-1", "mail-2", "run/dat", "run/sourcejpg", "run/zipfile"):
            src = os.path.join(work, item)
            if os.path.isdir(src):
                shutil.copytree(src, os.path.join(artefacts, item.replace("/", "-")))
        raise


def run(exe, db, work, artefacts):
    desk = Registry.add(start_desktop(work, artefacts))
    port = free_port()
    first = Registry.add(MailServer(work, os.path.join(work, "mail-1"), port))
    prog = Registry.add(Program(desk, exe, db, work, camera="pattern:interval=6,duration=3",
                                settings={"strsfbj": "1"}))
    with open(os.path.join(prog.folder, "kelvor.ini"), "a", encoding="utf-8") as f:
        f.write(f"[smtp]\nhost=127.0.0.1\nport={port}\nuser={USER}\npassword={PASSWORD}\n"
                f"from={USER}@example.com\nsecurity=none\n")
    prog.start()

    # Mail is off at start: snapshots wait, nothing is sent.
    wait_until(lambda: snapshot_rows(prog), 40, "the first alarm snapshot")
    check(not first.messages(), "a mail was sent before mail was switched on")
    switch_mail_on(prog, desk)

    # The waiting snapshots and those of the next figure arrive within seconds.
    wait_until(lambda: first.messages(), 30, "the first alarm mail")
    switched_on_rows = len(snapshot_rows(prog))
    wait_until(lambda: len(snapshot_rows(prog)) > switched_on_rows, 30, "a new snapshot")
    newest = snapshot_rows(prog)[-1]
    wait_until(lambda: os.path.basename(newest[1]) in marked_rows_mailed(prog, [first]), 30,
               f"the new snapshot {os.path.basename(newest[1])} to be mailed")
    wait_until(lambda: dict((r[0], r[2]) for r in snapshot_rows(prog))[newest[0]] == "Y", 10,
               "the mailed row to be marked Y")
    desk.screenshot("02-mailing")
    print(f"{len(first.messages())} mail(s) before the outage")

    # The server goes away while snapshots keep coming.
    first.close()
    down_rows = len(snapshot_rows(prog))
    time.sleep(OUTAGE_SECONDS)
    check(prog.alive(), "the program ended during the outage")
    rows = snapshot_rows(prog)
    check(len(rows) > down_rows, "no snapshot came during the outage")
    check(any(r[2] == "N" for r in rows), "no snapshot waits during the outage")
    check(f"alarm mail to {RECIPIENT} not sent" in prog.log(),
          "the error report names no failed send during the outage")
    desk.screenshot("03-outage")
    waiting = rows[-1][0]

    # Back on the same port: every snapshot of the outage is mailed.
    second = Registry.add(MailServer(work, os.path.join(work, "mail-2"), port))
    wait_until(lambda: all(sendbz == "Y" for iid, _, sendbz in snapshot_rows(prog)
                           if iid <= waiting), 120, "the snapshots of the outage to be mailed")
    check(second.messages(), "nothing arrived after the server came back")
    desk.screenshot("04-after-outage")

    took = prog.stop()
    check(took < 5, f"SIGTERM took {took:.1f} s")

    # Nothing lost: each picture of every mailed row arrived as it is on disk.
    pictures = marked_rows_mailed(prog, [first, second])
    rows = snapshot_rows(prog)
    mailed = 0
    for iid, path, sendbz in rows:
        if iid > waiting and sendbz == "N":
            continue  # came after the last check; the next run mails it
        check(sendbz == "Y", f"row {iid} is {sendbz!r}")
        with open(path, "rb") as f:
            on_disk = f.read()
        check(on_disk in pictures.get(os.path.basename(path), []),
              f"{os.path.basename(path)} arrived changed or not at all")
        mailed += 1
    repeated = sum(len(v) - 1 for v in pictures.values())
    print(f"{len(rows)} snapshots, {mailed} mailed and checked, "
          f"{len(first.messages())} + {len(second.messages())} mails, "
          f"{repeated} picture(s) mailed twice")


if __name__ == "__main__":
    main(scenario)
