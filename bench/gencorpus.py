#!/usr/bin/env python3
"""Writes a seeded corpus of server logs for the archive benchmark.

The corpus looks like the log directories of a Tarvion installation: several services, each
with a current log and rotated ones, in three styles (application log with occasional stack
traces, HTTP access log, JSON lines). The same kind, size and seed always give the same bytes.

Two kinds: "plain", where every log is text, and "rotated", where about a third of the bytes are
current logs as text and two thirds rotated logs compressed with gzip (level 6, as logrotate
leaves them), all from the same line generator. Sizes count the bytes on disk.

Usage: gencorpus.py --size 1G --seed 4 [--kind plain|rotated] --out DIR
"""

import argparse
import os
import zlib
import random
import sys

SERVICES = ["tarvi-server", "wcs", "gateway", "scheduler", "indexer", "audit"]
STYLES = {"tarvi-server": "app", "wcs": "app", "gateway": "access", "scheduler": "json",
          "indexer": "app", "audit": "json"}
LEVELS = ["INFO"] * 40 + ["DEBUG"] * 12 + ["WARN"] * 3 + ["ERROR"]
THREADS = [f"http-nio-8443-exec-{i}" for i in range(1, 41)] + \
          [f"pool-3-thread-{i}" for i in range(1, 17)] + ["main", "scheduler-1", "indexer-worker-2"]
LOGGERS = ["c.b.tarvion.api.SessionController", "c.b.tarvion.api.DocumentController",
           "c.b.tarvion.store.DocumentStore", "c.b.tarvion.store.BlobCache",
           "c.b.tarvion.auth.LdapRealm", "c.b.tarvion.index.IndexWriter",
           "c.b.tarvion.wcs.RenderService", "c.b.tarvion.jobs.JobRunner",
           "o.a.catalina.core.StandardWrapperValve", "c.zaxxer.hikari.pool.HikariPool"]
USERS = ["jdoe", "asmith", "mkowalski", "lchen", "svc-backup", "svc-import", "admin", "tnguyen",
         "rpatel", "ebrown", "kmueller"]
PATHS = ["/api/v2/documents/{id}", "/api/v2/documents/{id}/content", "/api/v2/search",
         "/api/v2/sessions", "/api/v2/folders/{id}/children", "/wcs/render/{id}",
         "/health", "/api/v2/users/{user}/preferences", "/static/app.{hex}.js"]
AGENTS = ["Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
          "Chrome/124.0.0.0 Safari/537.36",
          "Mozilla/5.0 (X11; Linux x86_64; rv:125.0) Gecko/20100101 Firefox/125.0",
          "TarviSync/3.4.1 (Windows 10)", "curl/7.88.1", "kube-probe/1.28"]
MESSAGES = [
    "Session {uuid} opened for user {user} from {ip}",
    "Session {uuid} closed after {n} requests",
    "Document {id} saved by {user} (version {small}, {size} bytes, took {ms} ms)",
    "Document {id} read from cache",
    "Cache miss for blob {hex}, fetching from store",
    "Search query \"{word} {word}\" returned {small} hits in {ms} ms",
    "Rendering page {small} of document {id} at 150 dpi",
    "Job {job} finished in {ms} ms, {small} items processed",
    "Connection pool stats: active={small}, idle={small}, waiting=0",
    "LDAP bind for {user} succeeded in {ms} ms",
    "Index segment {hex} merged ({size} bytes)",
    "Slow request {method} {path} took {ms} ms",
]
WORDS = ["invoice", "contract", "2023", "report", "quarterly", "draft", "signed", "scan",
         "offer", "budget", "minutes", "policy", "hr", "project", "tarvion", "archive"]
JOBS = ["reindex", "cleanup-temp", "thumbnail", "retention", "ldap-sync", "backup", "ocr"]
EXCEPTIONS = ["java.io.IOException: Broken pipe", "java.net.SocketTimeoutException: Read timed out",
              "java.sql.SQLTransientConnectionException: HikariPool-1 - Connection is not "
              "available, request timed out after 30000ms.",
              "com.brenmoor.tarvion.store.NotFoundException: Document {id} does not exist"]
FRAMES = ["com.brenmoor.tarvion.store.DocumentStore.load(DocumentStore.java:{line})",
          "com.brenmoor.tarvion.api.DocumentController.get(DocumentController.java:{line})",
          "org.apache.catalina.core.ApplicationFilterChain.doFilter(ApplicationFilterChain.java:{line})",
          "org.apache.tomcat.util.net.NioEndpoint$SocketProcessor.doRun(NioEndpoint.java:{line})",
          "java.base/java.util.concurrent.ThreadPoolExecutor.runWorker(ThreadPoolExecutor.java:{line})",
          "java.base/java.lang.Thread.run(Thread.java:{line})"]


class Lines:
    def __init__(self, rng, start):
        self.rng = rng
        self.t = start  # milliseconds since 2024-05-01 00:00

    def _values(self):
        r = self.rng
        user = r.choice(USERS)
        path = r.choice(PATHS).replace("{id}", str(r.randrange(10000, 2000000)))
        path = path.replace("{user}", user).replace("{hex}", "%08x" % r.getrandbits(32))
        return {
            "path": path,
            "uuid": "%032x" % r.getrandbits(128),
            "user": user,
            "ip": "10.%d.%d.%d" % (r.randrange(4), r.randrange(32), r.randrange(1, 255)),
            "id": str(r.randrange(10000, 2000000)),
            "n": str(r.randrange(1, 500)),
            "small": str(r.randrange(1, 60)),
            "size": str(r.randrange(200, 9000000)),
            "ms": str(int(r.expovariate(1 / 40)) + 1),
            "hex": "%012x" % r.getrandbits(48),
            "word": r.choice(WORDS),
            "job": "%s-%d" % (r.choice(JOBS), r.randrange(100)),
            "method": r.choice(["GET", "GET", "GET", "POST", "PUT"]),
        }

    def _tick(self):
        self.t += int(self.rng.expovariate(1 / 25))

    def _stamp(self):
        seconds, ms = divmod(self.t, 1000)
        minute, sec = divmod(seconds % 86400, 60)
        hour, minute = divmod(minute, 60)
        day = 1 + seconds // 86400 % 30
        return "2024-05-%02d %02d:%02d:%02d,%03d" % (day, hour, minute, sec, ms)

    def app(self):
        r = self.rng
        self._tick()
        level = r.choice(LEVELS)
        v = self._values()
        text = "%s %-5s [%s] %s - %s\n" % (self._stamp(), level, r.choice(THREADS), r.choice(LOGGERS),
                                          r.choice(MESSAGES).format(**v))
        if level == "ERROR":
            text += r.choice(EXCEPTIONS).format(**v) + "\n"
            for frame in FRAMES[r.randrange(3):]:
                text += "\tat " + frame.format(line=r.randrange(40, 900)) + "\n"
        return text

    def access(self):
        r = self.rng
        self._tick()
        v = self._values()
        seconds = self.t // 1000
        minute, sec = divmod(seconds % 86400, 60)
        hour, minute = divmod(minute, 60)
        status = r.choice([200] * 30 + [304] * 4 + [201, 204, 401, 404, 500])
        return '%s - %s [%02d/May/2024:%02d:%02d:%02d +0200] "%s %s HTTP/1.1" %d %d "-" "%s" %.3f\n' % (
            v["ip"], v["user"] if r.random() < 0.8 else "-", 1 + seconds // 86400 % 30, hour, minute, sec, v["method"], v["path"],
            status, r.randrange(0, 60000), r.choice(AGENTS), int(v["ms"]) / 1000)

    def json(self):
        r = self.rng
        self._tick()
        v = self._values()
        stamp = self._stamp().replace(" ", "T").replace(",", ".") + "Z"
        return ('{"ts":"%s","level":"%s","svc":"%s","thread":"%s","msg":"%s","user":"%s",'
                '"durationMs":%s,"traceId":"%s"}\n') % (
            stamp, r.choice(LEVELS).lower(), r.choice(SERVICES), r.choice(THREADS),
            r.choice(MESSAGES).format(**v).replace('"', "'"), v["user"], v["ms"], v["uuid"][:16])


def parse_size(text):
    units = {"K": 1 << 10, "M": 1 << 20, "G": 1 << 30}
    text = text.strip().upper().rstrip("B").rstrip("I")
    if text and text[-1] in units:
        return int(float(text[:-1]) * units[text[-1]])
    return int(text)


def write_file(path, lines, style, size):
    produce = getattr(lines, style)
    written = 0
    with open(path, "w", encoding="ascii", newline="\n") as out:
        while written < size:
            block = "".join(produce() for _ in range(512))
            out.write(block)
            written += len(block)


def write_gzip_file(path, lines, style, size):
    """Writes lines through gzip until the compressed file holds about `size` bytes."""
    produce = getattr(lines, style)
    # windowBits 31: a gzip header and trailer (modification time 0, so the bytes are the same
    # on every run).
    gzip = zlib.compressobj(6, zlib.DEFLATED, 31)
    written = 0
    with open(path, "wb") as out:
        while written < size:
            data = gzip.compress("".join(produce() for _ in range(512)).encode("ascii"))
            out.write(data)
            written += len(data)
        out.write(gzip.flush())


def plan_plain(rng, total):
    """Rotated logs of 8 to 64 MiB and a few small ones, all text, until the total is reached."""
    plan = []
    remaining = total
    index = 0
    while remaining > 0:
        service = SERVICES[index % len(SERVICES)]
        size = rng.randrange(8 << 20, 64 << 20) if rng.random() < 0.85 else rng.randrange(4 << 10, 2 << 20)
        size = min(size, remaining)
        plan.append((service, size, False))
        remaining -= size
        index += 1
    return plan


def plan_rotated(rng, total):
    """A third of the total as current logs (text), the rest as gzip-compressed rotated logs of
    1 to 12 MiB each (a day's log of 6 to 80 MiB of text), oldest last."""
    current = total // 3
    shares = [rng.random() + 0.2 for _ in SERVICES]
    plan = [(service, max(1, current * share // sum(shares)), False)
            for service, share in zip(SERVICES, shares)]
    remaining = total - sum(size for _, size, _ in plan)
    index = 0
    while remaining > 0:
        size = min(rng.randrange(1 << 20, 12 << 20), remaining)
        plan.append((SERVICES[index % len(SERVICES)], size, True))
        remaining -= size
        index += 1
    return plan


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--size", default="1G", help="total size, e.g. 1G, 256M (default 1G)")
    parser.add_argument("--seed", type=int, default=4)
    parser.add_argument("--kind", choices=["plain", "rotated"], default="plain",
                        help="plain: every log is text; rotated: two thirds gzip (default plain)")
    parser.add_argument("--out", required=True, help="directory to create")
    args = parser.parse_args()
    total = parse_size(args.size)
    rng = random.Random(args.seed)

    plan = plan_rotated(rng, total) if args.kind == "rotated" else plan_plain(rng, total)
    counts = {}
    for number, (service, size, compressed) in enumerate(plan, 1):
        n = counts.get(service, 0)
        counts[service] = n + 1
        directory = os.path.join(args.out, "logs", service, "archive" if n else "")
        os.makedirs(directory, exist_ok=True)
        name = "%s.log" % service if n == 0 else "%s-%d.log" % (service, n)
        lines = Lines(random.Random(rng.getrandbits(64)), n * 3600000)
        if compressed:
            write_gzip_file(os.path.join(directory, name + ".gz"), lines, STYLES[service], size)
        else:
            write_file(os.path.join(directory, name), lines, STYLES[service], size)
        sys.stderr.write("\rgencorpus: %d of %d files" % (number, len(plan)))
    sys.stderr.write("\n")


if __name__ == "__main__":
    main()
