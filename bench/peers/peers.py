#!/usr/bin/env python3
"""The editor beside the general terminal editors it is compared with.

Runs kelva, vim, nano, kakoune and micro on the same workloads, each on a
fresh pseudo-terminal of 24 x 80, timed from its start until it has exited,
with its peak memory read from its own memory map while it runs. The
editors take turns inside each round (the order rotated from round to
round), so that a slower or busier moment of the machine falls on all of
them alike; each ratio is the median of the per-round ratios kelva / peer.

The data is generated from a fixed seed into the data directory once and
kept there (about 1.3 GB); a second run starts at once.

Usage: bench/peers/peers.py [--rounds N] [--only W1,W3] [--data DIR]
                            [--kelva PATH] [--peers vim,nano,kak,micro] [--verbose]
Install the peers first with bench/peers/setup.sh.
"""

import argparse
import fcntl
import os
import random
import select
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import termios
import time

SEED = 20270103
ROWS, COLS = 24, 80
RUN_TIMEOUT = 300.0  # seconds before a run is given up as failed

# The word found only on the last line of the big files (W3), and the word
# of the replace file (W4); neither can come out of the generated words.
NEEDLE = "zebrafish"
TARGET, REPLACEMENT = "walrus", "seal"

CTRL_X, CTRL_C, ESC, CR = "\x18", "\x03", "\x1b", "\r"


# --------------------------------------------------------------------------
# Data


def words(rng, count):
    """Random words of 1 to 10 letters, none containing the searched words."""
    out = []
    while len(out) < count:
        w = "".join(rng.choice("abcdefghijklmnopqrstuvxy") for _ in range(rng.randint(1, 10)))
        out.append(w)  # no 'w' nor 'z' in the alphabet: NEEDLE and TARGET cannot come out
    return out


def word_pool(rng, size):
    """A long run of random words separated by single spaces."""
    vocab = words(rng, 20000)
    parts, length = [], 0
    while length < size:
        w = rng.choice(vocab)
        parts.append(w)
        length += len(w) + 1
    return " ".join(parts)


def random_lines(rng, pool, count):
    """count lines of 0 to 120 characters (about one in six empty), from the pool."""
    limit = len(pool) - 130
    for _ in range(count):
        if rng.random() < 0.18:
            yield ""
            continue
        n = rng.randint(1, 120)
        at = rng.randrange(limit)
        yield pool[at:at + n]


def write_words_file(path, rng, pool, lines, last_line=None):
    tmp = path + ".part"
    with open(tmp, "w", buffering=1 << 22) as f:
        batch = []
        for line in random_lines(rng, pool, lines - (1 if last_line is not None else 0)):
            batch.append(line)
            if len(batch) == 65536:
                f.write("\n".join(batch) + "\n")
                batch = []
        if batch:
            f.write("\n".join(batch) + "\n")
        if last_line is not None:
            f.write(last_line + "\n")
    os.replace(tmp, path)


def prepare_data(data, kelva):
    os.makedirs(data, exist_ok=True)
    rng = random.Random(SEED)
    pool = word_pool(rng, 1 << 23)
    assert NEEDLE not in pool and TARGET not in pool
    files = {
        "big": os.path.join(data, "words-100mb.txt"),
        "huge": os.path.join(data, "words-1gb.txt"),
        "replace": os.path.join(data, "replace-20mb.txt"),
        "empty_lines": os.path.join(data, "empty-lines.txt"),
        "crypt_small": os.path.join(data, "crypt-2mb.txt"),
        "crypt_large": os.path.join(data, "crypt-60mb.txt"),
    }
    last = "the last line holds the " + NEEDLE
    if not os.path.exists(files["big"]):
        say("generating the 100 MB file")
        write_words_file(files["big"], random.Random(SEED + 1), pool, 2_000_000, last)
    if not os.path.exists(files["huge"]):
        say("generating the 1 GB file")
        write_words_file(files["huge"], random.Random(SEED + 2), pool, 20_000_000, last)
    if not os.path.exists(files["replace"]):
        say("generating the 20 MB replace file")
        r = random.Random(SEED + 3)
        tmp = files["replace"] + ".part"
        with open(tmp, "w", buffering=1 << 22) as f:
            for i, line in enumerate(random_lines(r, pool, 400_000)):
                if i % 2 == 0:
                    cut = line.rfind(" ", 0, r.randint(0, len(line))) + 1 if line else 0
                    line = line[:cut] + TARGET + " " + line[cut:]
                f.write(line + "\n")
        os.replace(tmp, files["replace"])
    if not os.path.exists(files["empty_lines"]):
        say("generating 20,000,000 empty lines")
        with open(files["empty_lines"] + ".part", "wb") as f:
            f.write(b"\n" * 20_000_000)
        os.replace(files["empty_lines"] + ".part", files["empty_lines"])
    for name, megabytes in (("crypt_small", 2), ("crypt_large", 60)):
        if not os.path.exists(files[name]):
            with open(files["big"], "rb") as src, open(files[name], "wb") as dst:
                chunk = src.read(megabytes * 1_000_000)
                dst.write(chunk[: chunk.rfind(b"\n") + 1])
        enciphered = files[name] + ".crypt"
        if not os.path.exists(enciphered):
            # A plain file read with a key is enciphered by the next save.
            shutil.copyfile(files[name], enciphered)
            out = run([kelva, "-k" + CRYPT_KEY, enciphered],
                      [ESC + ">x", CTRL_X + "\x13", CTRL_X + CTRL_C])
            if not out.ok or open(enciphered, "rb").read(8) == open(files[name], "rb").read(8):
                sys.exit("peers: could not make the enciphered copy of " + files[name])
        files[name + "_crypt"] = enciphered
    return files


CRYPT_KEY = "a benchmark key"


# --------------------------------------------------------------------------
# Running one editor


class Shown:
    """In a list of keys: wait until the editor has drawn this text."""

    def __init__(self, text):
        self.text = text.encode()


class Outcome:
    def __init__(self):
        self.ok = False
        self.seconds = 0.0
        self.peak_mb = 0.0
        self.bytes_out = 0
        self.note = ""


def say(text):
    print("peers: " + text, file=sys.stderr, flush=True)


def raw_mode(fd):
    # Raw: neither lines nor signals from the keyboard, so that every key sent
    # from now on reaches the editor as a key.
    try:
        return not (termios.tcgetattr(fd)[3] & (termios.ICANON | termios.ISIG))
    except termios.error:
        return False


def run(argv, keys, env_extra=None, wait_keyboard=True, timeout=RUN_TIMEOUT):
    """argv on a fresh pseudo-terminal; keys (a list of strings, or floats for
    pauses) sent once it has taken the keyboard over. The pauses are taken out
    of the time: they are there only where an editor would read a key sent
    at once after Escape as one Alt key."""
    out = Outcome()
    # The editor is spawned without copying this driver's memory (a fork of
    # a large process costs milliseconds): a new session whose first terminal
    # opened, the pseudo-terminal's far side, becomes its controlling one.
    master, slave = os.openpty()  # neither is inherited
    fcntl.ioctl(master, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLS, 0, 0))
    slave_name = os.ttyname(slave)
    env = dict(BASE_ENV)
    if env_extra:
        env.update(env_extra)
    actions = [(os.POSIX_SPAWN_OPEN, 0, slave_name, os.O_RDWR, 0),
               (os.POSIX_SPAWN_DUP2, 0, 1), (os.POSIX_SPAWN_DUP2, 0, 2)]
    path = argv[0] if os.sep in argv[0] else shutil.which(argv[0])
    own = os.sched_getaffinity(0)
    if EDITOR_CPU is not None:
        os.sched_setaffinity(0, {EDITOR_CPU})  # the editor inherits it
    start = time.perf_counter()
    try:
        pid = os.posix_spawn(path, argv, env, file_actions=actions, setsid=True)
    finally:
        if EDITOR_CPU is not None:
            os.sched_setaffinity(0, own)
        os.close(slave)
    paused = 0.0
    seen = bytearray()  # what the editor drew since the last wait for a text
    status = None
    usage = None
    deadline = start + timeout

    def drain(timeout):
        r, _, _ = select.select([master], [], [], timeout)
        if r:
            try:
                data = os.read(master, 65536)
            except OSError:
                return False
            out.bytes_out += len(data)
            seen.extend(data)
            return bool(data)
        return True

    # The peak is read from the child's own memory map while it runs: the
    # kernel's figure at exit would also count this driver, whose memory the
    # child had until it started the editor.
    peak_kb = 0

    def watch():
        nonlocal peak_kb
        try:
            with open("/proc/%d/status" % pid) as st:
                for line in st:
                    # Until the editor has started, the child is still this driver.
                    if line.startswith("Name:") and line.split()[1] == DRIVER_NAME:
                        break
                    if line.startswith("VmHWM:"):
                        peak_kb = max(peak_kb, int(line.split()[1]))
                        break
        except OSError:
            pass

    def reaped():
        nonlocal status, usage
        done, st, ru = os.wait4(pid, os.WNOHANG)
        if done == pid:
            status, usage = st, ru
            return True
        return False

    if wait_keyboard and keys:
        while not raw_mode(master) and time.perf_counter() < deadline:
            if reaped():
                break
            drain(0.0001)
    seen.clear()
    pending = [k.encode() if isinstance(k, str) else k for k in keys]
    while pending and status is None and time.perf_counter() < deadline:
        item = pending[0]
        if isinstance(item, Shown):
            # The editor's own time: it is working until it shows the text.
            while item.text not in seen and time.perf_counter() < deadline and status is None:
                if not drain(0.005):
                    break
                reaped()
            seen.clear()
            pending.pop(0)
            continue
        if isinstance(item, float):
            t = time.perf_counter()
            while time.perf_counter() - t < item:
                drain(max(0.0, min(0.005, item - (time.perf_counter() - t))))
            paused += time.perf_counter() - t
            pending.pop(0)
            continue
        watch()
        r, w, _ = select.select([master], [master], [], 1.0)
        if r and not drain(0):
            break
        if w:
            try:
                n = os.write(master, item[:1024])
            except OSError:
                break
            item = item[n:]
            if item:
                pending[0] = item
            else:
                pending.pop(0)
    while status is None and time.perf_counter() < deadline:
        watch()
        if not drain(0.005):
            # The terminal is closed: the editor has ended or is ending.
            _, st, ru = os.wait4(pid, 0)
            status, usage = st, ru
            break
        reaped()
    if status is None:
        os.kill(pid, signal.SIGKILL)
        os.wait4(pid, 0)
        out.note = "timeout"
        os.close(master)
        return out
    out.seconds = time.perf_counter() - start - paused
    os.close(master)
    out.peak_mb = peak_kb * 1024 / 1e6
    out.ok = os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0
    if not out.ok:
        out.note = "status %d" % status
    return out


# --------------------------------------------------------------------------
# The workloads: per editor, the command line and the keys.


def typed_text():
    """2,000 keys of prose: words of common letters, a new line after about 60 characters."""
    rng = random.Random(SEED + 9)
    keys, column = [], 0
    while len(keys) < 1999:
        word = "".join(rng.choice("etaoinshrdlu") for _ in range(rng.randint(2, 8)))
        keys.extend(word)
        column += len(word)
        if column >= 60:
            keys.append("\r")
            column = 0
        else:
            keys.append(" ")
            column += 1
    return "".join(keys[:1999]) + "\r"


TYPED = typed_text()
ALL = ["kelva", "vim", "nano", "kak", "micro"]


def workloads(f, scratch):
    kelva_quit = CTRL_X + CTRL_C
    vim = ["vim", "-i", "NONE"]
    loop_vim = os.path.join(scratch, "loop.vim")
    with open(loop_vim, "w") as out:
        out.write("let i = 0\nwhile i < 1000000\n  let i += 1\nendwhile\nqa!\n")
    loop_kelva = os.path.join(scratch, "loop.cmd")
    with open(loop_kelva, "w") as out:
        out.write("set %i 0\n!while &less %i 1000000\n    set %i &add %i 1\n!endwhile\n")
    driver = os.path.join(scratch, "driver.cmd")
    with open(driver, "w") as out:
        out.write("execute-file " + loop_kelva + "\nexit-kelva\n")
    new = lambda: fresh_name(scratch)
    micro_end = ESC + "[1;5F"  # Ctrl-End
    w = {}
    w["W1"] = {
        "what": "start on a new empty file, quit",
        "kelva": lambda: (["KELVA", new()], [kelva_quit]),
        "vim": lambda: (vim + [new()], [":q" + CR]),
        "nano": lambda: (["nano", new()], ["\x18"]),
        "kak": lambda: (["kak", new()], [":q" + CR]),
        "micro": lambda: (["micro", new()], ["\x11"]),
    }

    def to_end(path):
        return {
            "kelva": lambda: (["KELVA", path], [ESC + ">", kelva_quit]),
            "vim": lambda: (vim + [path], ["G:q" + CR]),
            "nano": lambda: (["nano", path], [ESC + "/", "\x18"]),
            "kak": lambda: (["kak", path], ["ge:q" + CR]),
            "micro": lambda: (["micro", path], [micro_end, "\x11"]),
        }

    w["W2"] = dict(what="open the 100 MB file, go to its end, quit", size=f["big"], **to_end(f["big"]))
    w["W2g"] = dict(what="the same with the 1 GB file", size=f["huge"], **to_end(f["huge"]))
    w["W2e"] = dict(what="the same with 20,000,000 empty lines", **to_end(f["empty_lines"]))
    big = f["big"]
    w["W3"] = {
        "what": "open the 100 MB file, search a word on its last line, quit",
        "kelva": lambda: (["KELVA", big], ["\x13" + NEEDLE + ESC, kelva_quit]),
        "vim": lambda: (vim + [big], ["/" + NEEDLE + CR, ":q" + CR]),
        "nano": lambda: (["nano", big], ["\x17" + NEEDLE + CR, "\x18"]),
        "kak": lambda: (["kak", big], ["/" + NEEDLE + CR, ":q" + CR]),
        "micro": lambda: (["micro", big], ["\x06" + NEEDLE + CR, "\x11"]),
    }

    def copy():
        path = os.path.join(scratch, "replace.txt")
        fresh_copy(f["replace"], path)
        return path

    w["W4"] = {
        "what": "replace every occurrence in the 20 MB file, save, quit",
        "check": lambda: check_replaced(os.path.join(scratch, "replace.txt")),
        "kelva": lambda: (["KELVA", copy()],
                          [ESC + "r" + TARGET + ESC + REPLACEMENT + ESC, CTRL_X + "\x13", kelva_quit]),
        "vim": lambda: (vim + [copy()], [":%s/" + TARGET + "/" + REPLACEMENT + "/g" + CR, ":wq" + CR]),
        "nano": lambda: (["nano", copy()],
                         # nano drops what was typed ahead of its first screen and
                         # of each of its prompts
                         [Shown("Help"), "\x1c", Shown("to replace"), TARGET + CR, Shown("Replace with"),
                          REPLACEMENT + CR, Shown("instance"), "a", Shown("Replaced"), "\x13",
                          Shown("Wrote"), "\x18"]),
        "kak": lambda: (["kak", copy()], ["%s" + TARGET + CR + "c" + REPLACEMENT + ESC, 0.2, ":wq" + CR]),
        "micro": lambda: (["micro", copy()],
                          ["\x05replaceall " + TARGET + " " + REPLACEMENT + CR, "\x13", "\x11"]),
    }

    def typing(keys):
        return {
            "kelva": lambda: (["KELVA", big], [ESC + "g1000000" + CR] + keys + [kelva_quit + "y"]),
            "vim": lambda: (vim + [big], ["1000000G"] + (["i"] + keys + [ESC] if keys else []) + [":q!" + CR]),
            "nano": lambda: (["nano", big], ["\x1f1000000" + CR] + keys + ["\x18"] + (["n"] if keys else [])),
            "kak": lambda: (["kak", big], ["1000000g"] + (["i"] + keys + [ESC, 0.2] if keys else [])
                            + [":q!" + CR]),
            "micro": lambda: (["micro", big], ["\x05goto 1000000" + CR] + keys + ["\x11"]
                              + (["n"] if keys else [])),
        }

    w["W5"] = dict(what="open the 100 MB file, go to line 1,000,000, type 2,000 keys, quit", **typing([TYPED]))
    # The same keys one at a time, 2 ms apart, as a fast typist sends them:
    # what each key costs the terminal when the editor draws after each one.
    paced = []
    for key in TYPED:
        paced += [key, 0.002]
    # An editor that needs more than a minute for it is left out of W6.
    w["W6"] = dict(what="W5 typed a key at a time", hidden=True, timeout=60.0, **typing(paced))
    w["W5-"] = dict(what="W5 without the typing (the reference for W6)", hidden=True, **typing([]))
    w["W7"] = {
        "what": "a 1,000,000-iteration loop of the macro language against vim's",
        "kelva": lambda: (["KELVA", "@" + driver], []),
        "vim": lambda: (["vim", "-Nu", "NONE", "-es", "-S", loop_vim], []),
    }

    def crypt(path, key):
        opt = ["-k" + CRYPT_KEY] if key else []
        return lambda: (["KELVA"] + opt + [path], [ESC + ">", kelva_quit])

    def crypt_save(path, key):
        opt = ["-k" + CRYPT_KEY] if key else []

        def go():
            target = os.path.join(scratch, "save-" + os.path.basename(path))
            fresh_copy(path, target)
            return (["KELVA"] + opt + [target], [ESC + ">x", CTRL_X + "\x13", kelva_quit])

        return go

    for size in ("small", "large"):
        plain, enc = f["crypt_" + size], f["crypt_" + size + "_crypt"]
        w["W8-read-plain-" + size] = dict(hidden=True, kelva=crypt(plain, False))
        w["W8-read-crypt-" + size] = dict(hidden=True, kelva=crypt(enc, True))
        w["W8-save-plain-" + size] = dict(hidden=True, kelva=crypt_save(plain, False))
        w["W8-save-crypt-" + size] = dict(hidden=True, kelva=crypt_save(enc, True))
    return w


_counter = [0]


def fresh_name(scratch):
    _counter[0] += 1
    path = os.path.join(scratch, "new-%d.txt" % _counter[0])
    if os.path.exists(path):
        os.remove(path)
    return path


def fresh_copy(src, dst):
    shutil.copyfile(src, dst)
    fd = os.open(dst, os.O_RDONLY)
    os.fsync(fd)
    os.close(fd)


def remove_swap_files(dirs):
    """A run given up leaves vim's swap file or nano's lock (both .NAME.swp),
    and the next run would stop to ask about it."""
    for d in dirs:
        for name in os.listdir(d):
            if name.startswith(".") and name.endswith(".swp"):
                os.remove(os.path.join(d, name))


def forget_places(home):
    """Every editor starts each file at its top: kelva would otherwise open a
    file again where the run before left it (the end after W2, the last
    replacement after W4), which changes what a search or a replace covers."""
    try:
        os.remove(os.path.join(home, ".local", "state", "kelva", "places"))
    except FileNotFoundError:
        pass


def idle_times():
    times = {}
    with open("/proc/stat") as f:
        for line in f:
            name = line.split()[0]
            if name.startswith("cpu") and name != "cpu":
                fields = [int(x) for x in line.split()[1:]]
                times[int(name[3:])] = fields[3] + fields[4]  # idle and waiting on the disk
    return times


def pin():
    """Keeps the driver on one processor and the editors on another, the two
    idlest over a short look, so that no run is moved between processors,
    shares one with the driver or meets other work there."""
    global EDITOR_CPU
    cpus = sorted(os.sched_getaffinity(0))
    if len(cpus) < 2:
        return
    before = idle_times()
    time.sleep(0.5)
    after = idle_times()
    idlest = sorted(cpus, key=lambda c: after.get(c, 0) - before.get(c, 0), reverse=True)
    os.sched_setaffinity(0, {idlest[1]})
    EDITOR_CPU = idlest[0]


def check_replaced(path):
    with open(path, "rb") as f:
        text = f.read()
    return TARGET.encode() not in text and text.count(REPLACEMENT.encode()) >= 200_000


# --------------------------------------------------------------------------
# The run and the table


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--only", default="")
    ap.add_argument("--peers", default="vim,nano,kak,micro")
    ap.add_argument("--data", default=os.path.join(os.environ.get("TMPDIR", "/tmp"), "kelva-peers-data"))
    ap.add_argument("--kelva", default=os.path.join(os.path.dirname(__file__), "..", "..", "build", "kelva"))
    ap.add_argument("--verbose", action="store_true")
    args = ap.parse_args()
    kelva = os.path.abspath(args.kelva)
    if not os.access(kelva, os.X_OK):
        sys.exit("peers: no editor at %s (build it, or give --kelva)" % kelva)
    peers = [p for p in args.peers.split(",") if p]
    for p in peers:
        if shutil.which(p) is None:
            sys.exit("peers: %s is not installed (run bench/peers/setup.sh)" % p)
    scratch = os.path.join(args.data, "scratch")
    home = os.path.join(scratch, "home")
    os.makedirs(home, exist_ok=True)
    os.makedirs(os.path.join(scratch, "run"), mode=0o700, exist_ok=True)
    BASE_ENV.update({
        "HOME": home, "TERM": "xterm-256color", "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8",
        "PATH": os.environ.get("PATH", "/usr/bin:/bin"), "XDG_RUNTIME_DIR": os.path.join(scratch, "run"),
        "XDG_CONFIG_HOME": os.path.join(home, ".config"), "TMPDIR": scratch,
    })
    os.chdir(scratch)  # every editor runs in the scratch directory
    files = prepare_data(args.data, kelva)
    w = workloads(files, scratch)
    pin()
    chosen = [k for k in w if not args.only or k.split("-")[0] in args.only.split(",")]
    if "W6" in chosen and "W5-" not in chosen:
        chosen.append("W5-")
    editors = ["kelva"] + peers
    results = {k: {e: [] for e in editors} for k in chosen}
    for r in range(args.rounds):
        for name in chosen:
            turn = [e for e in editors if e in w[name]]
            shift = r % len(turn)
            for e in turn[shift:] + turn[:shift]:
                argv, keys = w[name][e]()
                argv = [kelva if a == "KELVA" else a for a in argv]
                if e in ("vim", "nano"):
                    remove_swap_files([args.data, scratch])
                if e == "kelva":
                    forget_places(home)
                o = run(argv, keys, wait_keyboard=name != "W7", timeout=w[name].get("timeout", RUN_TIMEOUT))
                if o.ok and "check" in w[name] and not w[name]["check"]():
                    o.ok, o.note = False, "wrong result"
                results[name][e].append(o)
                if args.verbose or not o.ok:
                    say("round %d %s %s: %.1f ms %.1f MB %d bytes %s" % (
                        r + 1, name, e, o.seconds * 1e3, o.peak_mb, o.bytes_out, o.note))
        say("round %d of %d done" % (r + 1, args.rounds))
    print_table(results, w, files, peers)


def paired(results, name, peer, field):
    ours, theirs = results[name]["kelva"], results[name][peer]
    ratios = [getattr(a, field) / getattr(b, field) for a, b in zip(ours, theirs)
              if a.ok and b.ok and getattr(b, field) > 0]
    return statistics.median(ratios) if ratios else None


def median_of(results, name, editor, field):
    values = [getattr(o, field) for o in results.get(name, {}).get(editor, []) if o.ok]
    return statistics.median(values) if values else None


def fmt(x, unit="x"):
    return "-" if x is None else ("%.2f%s" % (x, unit))


def print_table(results, w, files, peers):
    print("\n| workload | kelva | " + " | ".join("x " + p for p in peers) + " | memory: x " +
          " | x ".join(peers) + " |")
    print("|---|---|" + "---|" * (2 * len(peers)))
    for name in results:
        if w[name].get("hidden"):
            continue
        ms = median_of(results, name, "kelva", "seconds")
        mb = median_of(results, name, "kelva", "peak_mb")
        own = "-" if ms is None else "%.1f ms, %.1f MB" % (ms * 1e3, mb)
        if "size" in w[name] and mb is not None:
            own += " (%.2fx the file)" % (mb * 1e6 / os.path.getsize(w[name]["size"]))
        times = [fmt(paired(results, name, p, "seconds")) if p in w[name] else "-" for p in peers]
        mems = [fmt(paired(results, name, p, "peak_mb")) if p in w[name] else "-" for p in peers]
        print("| %s %s | %s | %s | %s |" % (name, w[name]["what"], own, " | ".join(times), " | ".join(mems)))
    if "W6" in results:
        cells = []
        for e in ["kelva"] + peers:
            typed = median_of(results, "W6", e, "bytes_out")
            base = median_of(results, "W5-", e, "bytes_out")
            cells.append("-" if typed is None or base is None else "%.1f" % ((typed - base) / len(TYPED)))
        if cells[0] != "-":
            ratios = [fmt(float(cells[0]) / float(c)) if c != "-" and float(c) > 0 else "-" for c in cells[1:]]
        else:
            ratios = ["-"] * len(peers)
        print("| W6 bytes to the terminal per key typed one at a time (%s) | %s | %s |%s" % (
            ", ".join("%s %s" % (e, c) for e, c in zip(["kelva"] + peers, cells)), cells[0],
            " | ".join(ratios), " |" * len(peers)))
    w8 = [n for n in results if n.startswith("W8")]
    if w8:
        cells = []
        for op in ("read", "save"):
            def t(kind, size):
                return median_of(results, "W8-%s-%s-%s" % (op, kind, size), "kelva", "seconds")
            parts = [t(k, s) for k in ("plain", "crypt") for s in ("small", "large")]
            if None in parts:
                cells.append(op + " -")
                continue
            ps, pl, cs, cl = parts
            cells.append("%s %.2fx per byte (%.0f ms plain, %.0f ms CRYPT for 60 MB)" % (
                op, (cl - cs) / (pl - ps), pl * 1e3, cl * 1e3))
        print("| W8 CRYPT against plain, per byte beyond the fixed cost | " + "; ".join(cells) + " |" +
              " |" * (2 * len(peers)))
    for label, argv in (("cat", ["cat", files["big"]]), ("wc -l", ["wc", "-l", files["big"]])):
        times = []
        for _ in range(5):
            t = time.perf_counter()
            with open(os.devnull, "w") as null:
                subprocess.run(argv, stdout=null, check=False)
            times.append(time.perf_counter() - t)
        print("reference: %s of the 100 MB file %.1f ms" % (label, statistics.median(times) * 1e3))


BASE_ENV = {}
DRIVER_NAME = open("/proc/self/status").readline().split()[1]
EDITOR_CPU = None

if __name__ == "__main__":
    main()
