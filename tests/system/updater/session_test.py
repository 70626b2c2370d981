"""vornapp-updater's session with the update server: the test's own server (http.server, scripted
per case) on 127.0.0.1:80, the updater as a process on a simulated board. One case per run."""
import os
import subprocess
import sys

from harness import (API, IMEI, NAMED_SECRETS, PASSWORD, SIGNAL_TOKEN, TOKEN, Link, Reply, World, check, fail,
                     md5, package_routes, request_json, session_routes, tar_gz)

OVERLAY = {"package_overlay/opt/vornapp/overlay.txt": b"from the package\n",
           "package_overlay/etc/init.d/S99extra": b"#!/bin/sh\n"}
SESSION = [("POST", f"{API}/login"), ("GET", f"{API}/login"), ("POST", f"{API}/version"),
           ("GET", f"{API}/config"), ("POST", f"{API}/status")]


def forced(url="http://127.0.0.1/pkg/update.tar.gz"):
    return [Reply(body={"firmwareVersion": 67840, "forcedUpdate": True, "url": url})]


def status_sent(world):
    return request_json(world.server.find("POST", f"{API}/status")[-1])


def expect_end(world, code, state_str="Ready..."):
    record = world.record()
    check(record.source == 1 and record.state == (0 if code == 0 else 254), f"final record {record}")
    check(record.state_str == state_str, f"final state line {record}")


def case_plain(world):
    """Not forced: login, settings merged and saved, version, configuration merged, status OK."""
    check(world.run() == 0, "exit value")
    check(world.server.calls() == SESSION, f"requests {world.server.calls()}")
    login = world.server.find("POST", f"{API}/login")[0]
    check(request_json(login) == {"name": IMEI, "pass": PASSWORD}, f"login body {login[4]}")
    check(login[4] == '{"name":"%s","pass":"%s"}' % (IMEI, PASSWORD), "compact body, keys in order")
    check("Authorization" not in login[3], "no token before the login")
    for _, method, path, headers, _ in world.server.requests:
        check(headers.get("Host") == "127.0.0.1", f"Host of {path}: {headers}")
        check(headers.get("Accept") == "*/*" and headers.get("Content-Type") == "application/json", path)
        if (method, path) != SESSION[0]:
            check(headers.get("Authorization") == "Bearer " + TOKEN, f"Authorization of {method} {path}")
    check(request_json(world.server.find("POST", f"{API}/version")[0]) == {"firmwareVersion": 67840}, "version")
    check(status_sent(world) == {"code": 0, "msg": "OK"}, f"status {status_sent(world)}")

    server = world.settings()["serverSettings"]
    check(server["token"] == SIGNAL_TOKEN and server["id"] == "UNIT-9", f"settings merged: {server}")
    check(server["iceServers"] == ["stun:127.0.0.1:3478"], f"configuration merged: {server}")
    check(server["url"] == "wss://server.vornapp.lan/signaling", "fields the server did not send stay")

    expect_end(world, 0)
    check(world.record().status_str == "Done", f"{world.record()}")
    log = world.log()
    check("Try local firmware update" not in log, "no local stages without a local update")
    check("Remote firmware update successfully" in log and "Response: " in log, log[-2000:])
    journal = world.journal()
    check([j for j in journal if j.endswith("restart")] == ["S80vornapp-connect restart", "S85reroveri restart"],
          f"journal {journal}")
    check(journal.index("S80vornapp-connect restart") > journal.index("_S84vornapp stop"), "restarts after stops")


def case_stop_all(world):
    """-s: the services are stopped and nothing else runs."""
    check(world.run("-s") == 0, "exit value")
    journal = world.journal()
    check(journal and all(j.endswith(" stop") for j in journal), f"journal {journal}")
    check(world.server.calls() == [], "no session")
    check(world.record().state_str == "Stopping...", f"{world.record()}")
    check("Stop all application services ONLY" in world.log(), "log")


def case_forced(world):
    """Forced with a good digest: the package trickles in, is checked and its overlay copied."""
    # Incompressible filler, so that the trickle lasts a few seconds.
    package = tar_gz(dict(OVERLAY, **{"package_overlay/opt/vornapp/filler.bin": os.urandom(256 * 1024)}))
    world.server.routes.update(package_routes(package, chunk=8192, pause=0.1))
    world.server.routes[f"POST {API}/version"] = forced()
    check(world.run() == 0, f"exit value\n{world.log()[-3000:]}")
    check(world.read("/opt/vornapp/overlay.txt") == "from the package\n", "overlay copied into the root")
    check(os.path.exists(world.path("/etc/init.d/S99extra")), "every overlay entry copied")
    check(world.read("/firmware/update.tar.gz", "rb") == package, "the package stays")
    check(not os.path.exists(world.path("/firmware/update.tar")), "the unpacked archive is removed")
    check(not os.path.exists(world.path("/firmware/tmp")), "the work folder is removed")
    statuses = world.statuses()
    check("Downloading..." in statuses, f"statuses {statuses}")
    start = next(i for i, (_, seen) in enumerate(world.seen) if seen.status_str == "Downloading...")
    shown = world.seen[start + 1][0] - world.seen[start][0]
    check(shown > 2, f"the status line shows the download while it lasts, not {shown:.1f} s")
    check(world.record().status_str == "Done", f"{world.record()}")
    expect_end(world, 0)
    check(world.server.calls(API)[-2:] == SESSION[-2:], "configuration and status after the install")


def case_bad_digest(world):
    """A digest that does not match: nothing copied, the install's text and code reported."""
    world.server.routes.update(package_routes(tar_gz(OVERLAY), sidecar="0" * 32))
    world.server.routes[f"POST {API}/version"] = forced()
    check(world.run() == 18, "exit value")
    check(not os.path.exists(world.path("/opt/vornapp/overlay.txt")), "nothing copied")
    check(status_sent(world) == {"code": 18, "msg": "Hashsum not ok (md5sum)"}, f"status {status_sent(world)}")
    check(("GET", f"{API}/config") not in world.server.calls(), "no configuration after a failed install")
    check(world.settings()["serverSettings"]["id"] == "UNIT-9", "the provisioned settings stay saved")
    check("Update error: Hashsum not ok (md5sum)" in world.log(), "log")
    expect_end(world, 18)
    check(world.record().status_str == "Error: Hashsum not o", f"{world.record()}")


def case_retry(world):
    """A 500 answer is retried after about 6 s; the wait shows the error."""
    world.server.routes[f"POST {API}/login"] = [Reply(500, "busy"), Reply(body={"accessToken": TOKEN})]
    check(world.run() == 0, "exit value")
    logins = world.server.find("POST", f"{API}/login")
    check(len(logins) == 2, f"{len(logins)} logins")
    gap = logins[1][0] - logins[0][0]
    check(5.5 < gap < 20, f"attempts {gap:.1f} s apart")
    check("Http error: HTTP error 500" in world.log(), "log")
    check("Error: HTTP error 50" in world.statuses(), f"statuses {world.statuses()}")
    check(status_sent(world) == {"code": 0, "msg": "OK"}, "the second attempt succeeds")


def case_hang(world):
    """A server that does not answer: the request times out after 10 s and is tried again."""
    world.server.routes[f"POST {API}/login"] = [Reply(body={"accessToken": TOKEN}, delay=30),
                                               Reply(body={"accessToken": TOKEN})]
    check(world.run() == 0, "exit value")
    logins = world.server.find("POST", f"{API}/login")
    check(len(logins) == 2 and logins[1][0] - logins[0][0] > 15, "time-out, wait, second attempt")
    check("Http error: Timeout was reached" in world.log(), "log")


def case_no_token(world):
    """A login answer without "accessToken" ends the session at once with 254."""
    world.server.routes[f"POST {API}/login"] = [Reply(body={"result": "welcome"})]
    check(world.run() == 254, "exit value")
    check(world.server.calls() == [SESSION[0], SESSION[-1]], f"requests {world.server.calls()}")
    sent = status_sent(world)
    check(sent["code"] == 254 and sent["msg"].endswith("type must be string, but is null"), f"status {sent}")
    check("Unexpected error: " in world.log(), "log")
    check("Authorization" not in world.server.find("POST", f"{API}/status")[0][3], "still no token")
    expect_end(world, 254)


def case_shell_url(world):
    """A "url" full of shell syntax is only a URL: it is fetched as such and nothing runs."""
    root = world.root
    url = (f"http://127.0.0.1/pkg/update.tar.gz;touch${{IFS}}{root}/pwned1;$(touch${{IFS}}{root}/pwned2)"
           f"`touch${{IFS}}{root}/pwned3`|touch${{IFS}}{root}/pwned4")
    world.server.routes.update(package_routes(tar_gz(OVERLAY)))
    world.server.routes[f"POST {API}/version"] = forced(url)
    code = world.run()
    for n in range(1, 5):
        check(not os.path.exists(f"{root}/pwned{n}"), f"pwned{n}: a shell ran the url")
    fetched = [p for m, p in world.server.calls("/pkg/")]
    check(fetched and fetched[0].startswith("/pkg/update.tar.gz;touch"), f"fetched {fetched}")
    check(code == 0 and os.path.exists(world.path("/opt/vornapp/overlay.txt")), f"installed: {code}")


def case_leftovers(world):
    """A failed install's leftovers in the work folder are not copied by the next install."""
    broken = tar_gz({"package_overlay/opt/vornapp/leftover.txt": b"half an install\n"}, garbage=b"\xab" * 2048)
    world.server.routes.update(package_routes(broken))
    world.server.routes[f"POST {API}/version"] = forced()
    check(world.run() == 18, "the broken package fails")
    check(status_sent(world)["msg"] == "Cannot untar update package (tar)", f"status {status_sent(world)}")
    check(os.path.exists(world.path("/firmware/tmp/package_overlay/opt/vornapp/leftover.txt")),
          "tar left a part behind")
    check(not os.path.exists(world.path("/opt/vornapp/leftover.txt")), "nothing copied from a failed unpack")

    world.server.routes.update(package_routes(tar_gz(OVERLAY)))
    check(world.run() == 0, "the good package installs")
    check(os.path.exists(world.path("/opt/vornapp/overlay.txt")), "overlay copied")
    check(not os.path.exists(world.path("/opt/vornapp/leftover.txt")), "the leftover was copied")


def case_force_flag(world):
    """--force skips the digest comparison but still needs the digest file."""
    world.server.routes.update(package_routes(tar_gz(OVERLAY), sidecar="0" * 32))
    world.server.routes["GET /pkg/update.tar.gz*.md5"] = [Reply(404, "gone")]
    world.server.routes[f"POST {API}/version"] = forced()
    check(world.run("--force") == 18, "a digest file that cannot be fetched fails the install")
    check(status_sent(world)["msg"] == "Cannot get md5 file (wget)", f"status {status_sent(world)}")

    world.server.routes.update(package_routes(tar_gz(OVERLAY), sidecar="0" * 32))
    check(world.run("--force") == 0, "a digest that does not match is ignored")
    check(os.path.exists(world.path("/opt/vornapp/overlay.txt")), "installed")
    check("Skipping md5 check" in world.log(), "log")


def case_empty_settings(world):
    """An empty settings answer provisions nothing: the login answer is not merged in its place."""
    world.server.routes[f"GET {API}/login"] = [Reply(body="")]
    check(world.run() == 0, "exit value")
    server = world.settings()["serverSettings"]
    check("accessToken" not in server and server["iceServers"] == ["stun:127.0.0.1:3478"], f"{server}")


def case_config_not_object(world):
    """A configuration answer that is not an object leaves the provisioned settings whole."""
    world.server.routes[f"GET {API}/config"] = [Reply(body=["not", "settings"])]
    check(world.run() == 0, "exit value")
    server = world.settings()["serverSettings"]
    check(isinstance(server, dict) and server["token"] == SIGNAL_TOKEN, f"serverSettings {server}")


OUTSIDE = "outside the root\n"
COPY_FAILED = "Cannot copy/replace update firmware (cp)"


def install(world, package, *args, **replies):
    """Serves package as a forced update and runs the updater; gives its exit value."""
    world.server.routes.update(package_routes(package, **replies))
    world.server.routes[f"POST {API}/version"] = forced()
    return world.run(*args)


def unchanged_outside(world, path, content=OUTSIDE):
    with open(world.outside(path)) as f:
        check(f.read() == content, f"{path} outside the root was changed")


def overlay_copied(world):
    return os.path.exists(world.path("/opt/vornapp/overlay.txt"))


def links_row_root_link_under_a_file(world):
    """A link already in the root is replaced by the package's file, not written through."""
    os.symlink(world.outside("file"), world.path("/etc/x"))
    check(install(world, tar_gz(dict(OVERLAY, **{"package_overlay/etc/x": b"from the package\n"}))) == 0,
          "installs")
    check(not os.path.islink(world.path("/etc/x")) and world.read("/etc/x") == "from the package\n",
          "the package's file takes the link's place")
    check(overlay_copied(world), "the rest of the overlay is copied")


def links_row_absolute_link_out(world):
    """A link of the package that points outside the root fails the install before any copy."""
    check(install(world, tar_gz(dict(OVERLAY, **{"package_overlay/etc/x": Link(world.outside("file"))}))) == 18,
          "fails")
    check(status_sent(world)["msg"] == COPY_FAILED, f"status {status_sent(world)}")
    check(not os.path.lexists(world.path("/etc/x")) and not overlay_copied(world), "nothing copied")


def links_row_relative_link_out(world):
    """The same with a relative link that climbs out of the root."""
    check(install(world, tar_gz(dict(OVERLAY, **{"package_overlay/etc/x": Link("../../file")}))) == 18, "fails")
    check(not os.path.lexists(world.path("/etc/x")) and not overlay_copied(world), "nothing copied")


def links_row_overlay_is_a_link(world):
    """An overlay that is itself a link fails: the folder it points at is not copied."""
    os.mkdir(world.outside("folder"))
    with open(world.outside("folder/stolen.txt"), "w") as f:
        f.write(OUTSIDE)
    check(install(world, tar_gz({"package_overlay": Link(world.outside("folder"))})) == 18, "fails")
    check(status_sent(world)["msg"] == COPY_FAILED, f"status {status_sent(world)}")
    check(not os.path.exists(world.path("/stolen.txt")), "the outside folder is not copied")


def links_row_root_link_under_a_folder(world):
    """A folder of the package over a link in the root fails before anything is copied."""
    os.mkdir(world.outside("folder"))
    subprocess.run(["rm", "-rf", world.path("/etc/init.d")], check=True)
    os.symlink(world.outside("folder"), world.path("/etc/init.d"))
    check(install(world, tar_gz(OVERLAY)) == 18, "fails")
    check(os.listdir(world.outside("folder")) == [], "nothing written through the link")
    check(not overlay_copied(world), "nothing copied")


def links_row_links_inside(world):
    """Links that stay inside the root are copied as links."""
    inside = world.path("/opt/vornapp/overlay.txt")
    package = tar_gz(dict(OVERLAY, **{"package_overlay/etc/x": Link("init.d/S99extra"),
                                      "package_overlay/opt/vornapp/absolute": Link(inside),
                                      "package_overlay/opt/up": Link("../etc/x")}))
    check(install(world, package) == 0, f"installs\n{world.log()[-3000:]}")
    for path, target in (("/etc/x", "init.d/S99extra"), ("/opt/vornapp/absolute", inside), ("/opt/up", "../etc/x")):
        check(os.path.islink(world.path(path)) and os.readlink(world.path(path)) == target, f"{path} copied as link")


def links_row_unpack_through_a_link(world):
    """A package member behind a link of the same package is not written through it by the unpack."""
    os.mkdir(world.outside("folder"))
    package = tar_gz({"package_overlay/etc/x": Link(world.outside("folder")),
                      "package_overlay/etc/x/planted": b"through the link\n"})
    check(install(world, package) == 18, "fails")
    check(status_sent(world)["msg"] == "Cannot untar update package (tar)", f"status {status_sent(world)}")
    check(os.listdir(world.outside("folder")) == [], "nothing written through the link")


def case_package_links(_):
    """Nothing the overlay copy writes lands outside the root, whatever links the package or the
    root hold. Each row on a board of its own, with an outside file beside its root."""
    rows = [fn for name, fn in globals().items() if name.startswith("links_row_") and name.endswith(ROW)]
    for row in rows:
        with World(session_routes()) as world:
            with open(world.outside("file"), "w") as f:
                f.write(OUTSIDE)
            row(world)
            unchanged_outside(world, "file")
            world.expect_no_secrets()
        print("ok:", row.__name__[10:])


def case_gz_root(world):
    """A root whose path holds ".gz": the unpacked archive is found from the package's own name, and
    nothing beside the root is removed."""
    os.mkdir(world.outside("x"))
    with open(world.outside("x/keep.txt"), "w") as f:
        f.write(OUTSIDE)
    check(install(world, tar_gz(OVERLAY)) == 0, f"installs\n{world.log()[-3000:]}")
    unchanged_outside(world, "x/keep.txt")
    check(overlay_copied(world), "installed")
    check(not os.path.exists(world.path("/firmware/update.tar")), "the unpacked archive is removed")


def case_cut_download(world):
    """A download cut short or refused leaves no file behind."""
    package = tar_gz(OVERLAY)
    check(install(world, package, cut=len(package) // 2) == 18, "a package cut short fails")
    check(status_sent(world)["msg"] == "Cannot get update package (wget)", f"status {status_sent(world)}")
    check(not os.path.exists(world.path("/firmware/update.tar.gz")), "the part of the package is removed")

    world.server.routes.update(package_routes(package))
    world.server.routes["GET /pkg/update.tar.gz*.md5"] = [Reply(body=md5(package), cut=10)]
    check(world.run() == 18, "a digest file cut short fails")
    check(status_sent(world)["msg"] == "Cannot get md5 file (wget)", f"status {status_sent(world)}")
    check(not os.path.exists(world.path("/firmware/update.tar.gz.md5")), "the part of the digest file is removed")
    check(not overlay_copied(world), "nothing installed")


def case_download_limits(world):
    """A digest file is small and a package no larger than the free space: larger ones are refused
    before they fill the disk."""
    package = tar_gz(OVERLAY)
    big_sidecar = md5(package) + " " * (20 * 1024 * 1024)
    check(install(world, package, sidecar=big_sidecar) == 18, "a 20 MB digest file is refused")
    check(status_sent(world)["msg"] == "Cannot get md5 file (wget)", f"status {status_sent(world)}")
    check(not os.path.exists(world.path("/firmware/update.tar.gz.md5")), "nothing of it is kept")
    check(not overlay_copied(world), "nothing installed")

    # A 1 MiB file system for the package's folder, and a package twice as large.
    os.makedirs(world.path("/firmware"), exist_ok=True)
    subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", world.path("/firmware")], check=True)
    large = tar_gz({"package_overlay/opt/vornapp/filler.bin": os.urandom(2 * 1024 * 1024)})
    check(install(world, large) == 18, "a package larger than the free space is refused")
    check(status_sent(world)["msg"] == "Cannot get update package (wget)", f"status {status_sent(world)}")
    stored = [os.path.join(d, n) for d, _, names in os.walk(world.path("/firmware")) for n in names]
    check(stored == [], f"the disk is left as it was: {stored}")
    check("Maximum file size exceeded" in world.log(), world.log()[-3000:])


def case_unparsed_answer(world):
    """An answer that is not JSON is logged by its length only, and the parse error that ends the
    session does not quote it either."""
    secret = "sec-3b9d0e7a"
    body = '{"iceServers": [], "turnSecret": "%s' % secret  # the closing quote and brace are missing
    world.server.routes[f"GET {API}/config"] = [Reply(body=body)]
    check(world.run() == 254, "exit value")
    sent = status_sent(world)
    check(sent["code"] == 254 and "parse error" in sent["msg"], f"status {sent}")
    check(f"Response: ({len(body)} bytes that do not parse)" in world.log(), world.log()[-3000:])
    for text in [world.log()] + world.outputs:
        check(secret not in text, f"the answer is logged:\n{text[-3000:]}")


CASES = {name[5:].replace("_", "-"): fn for name, fn in globals().items() if name.startswith("case_")}

ROW = sys.argv[2] if len(sys.argv) > 2 else ""  # package-links: only the row of this name
WORLDS = {"gz-root": {"root_name": "x.gzroot"}, "package-links": None}


def main():
    case = CASES.get(sys.argv[1]) if len(sys.argv) > 1 else None
    if case is None:
        fail(f"case one of {sorted(CASES)}")
    settings = WORLDS.get(sys.argv[1], {})
    if settings is None:  # the case makes its own boards
        case(None)
        print("ok:", sys.argv[1])
        return
    with World(session_routes(), **settings) as world:
        case(world)
        world.expect_no_secrets()
    print("ok:", sys.argv[1])


if __name__ == "__main__":
    main()
