#!/usr/bin/python3
"""A network camera for the tests: GStreamer's RTSP server on 127.0.0.1
with a still scene that a figure walks across now and then (every --interval
seconds, for --duration seconds), optionally behind a login.

    rtsp_server.py --port 8554 [--user U --password P]   (port 0: any free one)
                   [--mount /h264=h264:640x480@25] [--mount /mjpeg=mjpeg:640x480@15] ...

Each mount is PATH=CODEC:WIDTHxHEIGHT@FPS with CODEC h264 (x264, no
B-frames, a key frame every second), h264b (the same with two B-frames, as
some cameras send) or mjpeg. Clients may take the picture
over TCP or UDP. The server prints "ready PORT" on standard output once it
listens (the port it got), and every frame it sends is counted: SIGUSR1 writes
"frames PATH COUNT" lines to standard output."""

import argparse
import signal
import sys

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstRtspServer", "1.0")
from gi.repository import GLib, Gst, GstRtspServer  # noqa: E402

COUNTS = {}


def pipeline(codec, width, height, fps):
    # A still scene (colour bars) and a dark figure a quarter of the picture
    # wide that walks across it now and then (see Walker).
    caps = f"width={width},height={height},framerate={fps}/1"
    mixed = (f"compositor name=mix background=black ! video/x-raw,{caps} ! videoconvert "
             f"! identity name=count")
    sources = (f"videotestsrc is-live=true pattern=smpte75 ! video/x-raw,{caps} ! mix.sink_0 "
               f"videotestsrc is-live=true pattern=solid-color foreground-color=0xff302820 "
               f"! video/x-raw,width={width // 4},height={height * 2 // 3},framerate={fps}/1 "
               f"! mix.sink_1")
    if codec == "h264":
        enc = (f"x264enc tune=zerolatency speed-preset=ultrafast bframes=0 key-int-max={fps} "
               f"! video/x-h264,profile=constrained-baseline ! rtph264pay name=pay0 pt=96 "
               f"config-interval=1")
    elif codec == "h264b":
        enc = (f"x264enc speed-preset=ultrafast bframes=2 b-adapt=false key-int-max={fps} "
               f"! video/x-h264,profile=main ! rtph264pay name=pay0 pt=96 config-interval=1")
    elif codec == "mjpeg":
        # RTP carries JPEG of 4:2:0 or 4:2:2 only.
        enc = "video/x-raw,format=I420 ! jpegenc quality=80 ! rtpjpegpay name=pay0 pt=26"
    else:
        raise SystemExit(f"unknown codec {codec}")
    return f"( {mixed} ! {enc} {sources} )"


class Walker:
    """Moves the figure: it walks in every `interval` seconds and crosses the
    picture in `duration` seconds; the rest of the time it is out of sight."""

    def __init__(self, pad, width, height, interval, duration):
        self.pad, self.width, self.interval, self.duration = pad, width, interval, duration
        self.t0 = GLib.get_monotonic_time()
        pad.set_property("ypos", height // 6)
        self.step()
        GLib.timeout_add(40, self.step)

    def step(self):
        t = (GLib.get_monotonic_time() - self.t0) / 1e6 % self.interval
        if t < self.duration:
            x = int(-self.width / 4 + (self.width * 5 / 4) * t / self.duration)
        else:
            x = -self.width
        self.pad.set_property("xpos", x)
        return GLib.SOURCE_CONTINUE


class Factory(GstRtspServer.RTSPMediaFactory):
    def __init__(self, path, launch, width, height, interval, duration):
        super().__init__()
        self.path = path
        self.size = (width, height)
        self.walk = (interval, duration)
        self.set_launch(launch)
        self.set_shared(True)
        COUNTS[path] = 0
        self.connect("media-configure", self.configure)

    def configure(self, _factory, media):
        element = media.get_element()
        counter = element.get_by_name("count")
        if counter is not None:
            counter.get_static_pad("src").add_probe(Gst.PadProbeType.BUFFER, self.counted)
        mix = element.get_by_name("mix")
        if mix is not None:
            media.walker = Walker(mix.get_static_pad("sink_1"), *self.size, *self.walk)

    def counted(self, _pad, _info):
        COUNTS[self.path] += 1
        return Gst.PadProbeReturn.OK


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=8554)
    parser.add_argument("--user")
    parser.add_argument("--password")
    parser.add_argument("--mount", action="append", default=[])
    parser.add_argument("--interval", type=float, default=6, help="seconds between walks")
    parser.add_argument("--duration", type=float, default=3, help="seconds of a walk")
    args = parser.parse_args()
    Gst.init(None)
    server = GstRtspServer.RTSPServer()
    server.set_address("127.0.0.1")
    server.set_service(str(args.port))
    mounts = server.get_mount_points()
    for mount in args.mount or ["/h264=h264:640x480@25"]:
        path, rest = mount.split("=", 1)
        codec, geometry = rest.split(":", 1)
        size, fps = geometry.split("@")
        width, height = size.split("x")
        factory = Factory(path, pipeline(codec, int(width), int(height), int(fps)), int(width),
                          int(height), args.interval, args.duration)
        if args.user:
            factory.add_role_from_structure(Gst.Structure.from_string(
                "user, media.factory.access=(boolean)true, media.factory.construct=(boolean)true")[0])
        mounts.add_factory(path, factory)
    if args.user:
        auth = GstRtspServer.RTSPAuth()
        token = GstRtspServer.RTSPToken()
        token.set_string("media.factory.role", "user")
        auth.add_basic(GstRtspServer.RTSPAuth.make_basic(args.user, args.password or ""), token)
        server.set_auth(auth)
    if server.attach(None) == 0:
        print("cannot listen", flush=True)
        sys.exit(1)
    loop = GLib.MainLoop()

    def report():
        for path, count in COUNTS.items():
            print(f"frames {path} {count}", flush=True)
        return GLib.SOURCE_CONTINUE

    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR1, lambda: report() and False or True)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, lambda: loop.quit() or False)
    print(f"ready {server.get_bound_port()}", flush=True)
    loop.run()


if __name__ == "__main__":
    main()
