#!/usr/bin/python3
"""Decodes each PDU argument (service-centre field first) with python3-gammu and prints one JSON
line per PDU: {"ok", "smsc", "number", "time", "text"}, numbers as digits only."""
import binascii
import json
import sys

import gammu


def digits(number):
    return "".join(c for c in number or "" if c.isdigit())


for pdu in sys.argv[1:]:
    try:
        sms = gammu.DecodePDU(binascii.unhexlify(pdu), SMSC=True)
        when = sms.get("DateTime")
        out = {"ok": True, "smsc": digits(sms["SMSC"]["Number"]), "number": digits(sms["Number"]),
               "time": when.strftime("%Y/%m/%d %H:%M:%S") if sms["Type"] == "Deliver" and when else "",
               "text": sms["Text"] or ""}
    except Exception as e:  # gammu's own error for a PDU it cannot take
        out = {"ok": False, "error": str(e)}
    print(json.dumps(out, ensure_ascii=False), flush=True)
