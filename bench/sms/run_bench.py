#!/usr/bin/python3
"""SMS PDU decode and encode rates of the unit's codec beside python3-gammu's, in one run, on the
same messages: 500 UCS-2 messages (Latin, Cyrillic and emoji, 1 to 70 characters) from varied
international numbers, made by gammu as SMS-DELIVER PDUs. Both sides take and give hex text, as
a modem in PDU mode does; gammu is called through its Python binding, as its users call it.

usage: /usr/bin/python3 bench/sms/run_bench.py [BUILD_DIR] [SECONDS]
"""
import binascii
import datetime
import json
import os
import random
import subprocess
import sys
import tempfile
import time

import gammu

BUILD = sys.argv[1] if len(sys.argv) > 1 else os.environ.get("VORNAPP_BUILD", "build")
SECONDS = float(sys.argv[2]) if len(sys.argv) > 2 else 2.0
BENCH = os.path.join(BUILD, "bench", "sms", "sms_pdu_bench")
ALPHABET = "abcdefghijklmnopqrstuvwxyz ABC0123456789.,!?" + "абвгдеёжзийклмнопрстуфхцчшщъыьэюя" + "😀👋🚁📡"
WHEN = datetime.datetime(2024, 3, 15, 12, 34, 56)


def messages(count):
    rng = random.Random(7)
    out = []
    for _ in range(count):
        number = "+" + str(rng.choice([49, 7, 44, 380])) + "".join(rng.choice("0123456789")
                                                                 for _ in range(rng.randint(8, 10)))
        text = ""
        while len(text.encode("utf-16-be")) // 2 < rng.randint(1, 70):
            text += rng.choice(ALPHABET)
        while len(text.encode("utf-16-be")) > 140:
            text = text[:-1]
        out.append((number, text))
    return out


def sms(number, text, kind):
    return {"Number": number, "Text": text, "Coding": "Unicode_No_Compression", "Type": kind,
            "SMSC": {"Location": 0, "Number": "+491710760000" if kind == "Deliver" else ""}, "Folder": 0,
            "InboxFolder": 0, "Memory": "SM", "Location": 0, "State": "UnRead", "Class": -1, "DateTime": WHEN,
            "SMSCDateTime": WHEN,
            "UDH": {"Type": "NoUDH", "Text": b"", "ID8bit": -1, "ID16bit": -1, "PartNumber": -1, "AllParts": 0}}


def rate(items, work):
    done, start = 0, time.perf_counter()
    while True:
        work()
        done += items
        elapsed = time.perf_counter() - start
        if elapsed >= SECONDS:
            return done / elapsed


def main():
    if not os.path.exists(BENCH):
        sys.exit(f"{BENCH} missing: build with -DVORNAPP_BENCH=ON")
    pairs = messages(500)
    pdus = [binascii.hexlify(gammu.EncodePDU(sms(n, t, "Deliver"), Layout="Deliver")).decode().upper()
            for n, t in pairs]
    with tempfile.TemporaryDirectory() as tmp:
        pdu_file, pair_file = os.path.join(tmp, "pdus"), os.path.join(tmp, "pairs")
        with open(pdu_file, "w") as f:
            f.write("\n".join(pdus) + "\n")
        with open(pair_file, "w") as f:
            f.write("\n".join(f"{n}\t{t}" for n, t in pairs) + "\n")
        ours = subprocess.run([BENCH, "--texts", pdu_file], capture_output=True, text=True, check=True)
        agree = sum(a == t for a, (_, t) in zip(ours.stdout.split("\n"), pairs))
        figures = json.loads(subprocess.run([BENCH, pdu_file, pair_file, str(SECONDS)], capture_output=True,
                                            text=True, check=True).stdout)

    def gammu_decode():
        for p in pdus:
            gammu.DecodePDU(binascii.unhexlify(p), SMSC=True)

    submits = [sms(n, t, "Submit") for n, t in pairs]

    def gammu_encode():
        for s in submits:
            binascii.hexlify(gammu.EncodePDU(s))

    theirs = {"decode_per_s": rate(len(pdus), gammu_decode), "encode_per_s": rate(len(submits), gammu_encode)}
    print(f"SMS PDU codec, {len(pdus)} UCS-2 messages; decoded texts equal to gammu's input: {agree}/{len(pdus)}")
    print(f"{'':<8}{'vornapp codec /s':>18}{'python3-gammu /s':>18}{'ratio':>8}")
    for key, name in (("decode_per_s", "decode"), ("encode_per_s", "encode")):
        print(f"{name:<8}{figures[key]:>18,.0f}{theirs[key]:>18,.0f}{figures[key] / theirs[key]:>8.1f}")


if __name__ == "__main__":
    main()
