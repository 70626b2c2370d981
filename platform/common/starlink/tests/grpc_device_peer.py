#!/usr/bin/python3
"""The terminal's device service for tests, on Debian's python3-grpcio.

Prints "PORT <n>" once it listens on 127.0.0.1, then "REQUEST <json>" for every request it
decodes (proto field names, sorted keys, compact), and answers each with the reply it was given.
"""
import argparse
import json
import sys
import time
from concurrent import futures

import grpc
from google.protobuf import json_format


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--schema", required=True, help="folder holding device_pb2.py")
    parser.add_argument("--reply", default="{}", help="the Response as JSON")
    parser.add_argument("--hang", action="store_true", help="answer only after the caller's deadline")
    parser.add_argument("--abort", metavar="CODE:MESSAGE", help="fail every call with this status")
    parser.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"))
    args = parser.parse_args()
    sys.path.insert(0, args.schema)
    import device_pb2

    reply = json_format.Parse(args.reply, device_pb2.Response()).SerializeToString()

    def handle(raw, context):
        request = device_pb2.Request.FromString(raw)
        decoded = json_format.MessageToDict(request, preserving_proto_field_name=True)
        print("REQUEST", json.dumps(decoded, sort_keys=True, separators=(",", ":")), flush=True)
        if args.abort:
            code, message = args.abort.split(":", 1)
            context.abort(grpc.StatusCode[code], message)
        if args.hang:
            time.sleep((context.time_remaining() or 0) + 1)
        return reply

    handler = grpc.method_handlers_generic_handler(
        "SpaceX.API.Device.Device", {"Handle": grpc.unary_unary_rpc_method_handler(handle)})
    server = grpc.server(futures.ThreadPoolExecutor(max_workers=4), handlers=[handler])
    if args.tls:
        with open(args.tls[0], "rb") as cert, open(args.tls[1], "rb") as key:
            credentials = grpc.ssl_server_credentials([(key.read(), cert.read())])
        port = server.add_secure_port("127.0.0.1:0", credentials)
    else:
        port = server.add_insecure_port("127.0.0.1:0")
    server.start()
    print("PORT", port, flush=True)
    server.wait_for_termination()


if __name__ == "__main__":
    main()
