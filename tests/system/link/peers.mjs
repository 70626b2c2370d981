// Test peers around the link client: a simulated board root, ptys (socat) standing for the
// flight controller's lines, UDP peers, and MAVLink framing and checking by node-mavlink.
import { spawn, execFileSync } from 'node:child_process';
import dgram from 'node:dgram';
import fs from 'node:fs';
import path from 'node:path';
import tty from 'node:tty';
import { createRequire } from 'node:module';

const require = createRequire(path.join(process.env.VORNAPP_SOURCE, 'tests/node/package.json'));
export const mav = require('node-mavlink');
export const crsf = await import(require.resolve('crsf'));

const BUILD = process.env.VORNAPP_BUILD;
// Lays out, removes or keeps the board roots of every system test.
const BOARD_ROOT = path.join(process.env.VORNAPP_SOURCE, 'tests/system/board_root.py');

// The unit's dialect, as the link server knows it.
function dialect(id, name, magic, fields) {
  const cls = class extends mav.MavLinkData {};
  let offset = 0;
  cls.MSG_ID = id;
  cls.MSG_NAME = name;
  cls.MAGIC_NUMBER = magic;
  cls.FIELDS = fields.map(([n, type, size]) => {
    const f = new mav.MavLinkPacketField(n, n, offset, false, size, type, '');
    offset += size;
    return f;
  });
  cls.PAYLOAD_LENGTH = offset;
  return cls;
}
export const Auth = dialect(52020, 'BRANTEL_VORN_AUTH', 18, [['imei', 'uint64_t', 8], ['version', 'uint64_t', 8]]);
export const AuthResponse = dialect(52021, 'BRANTEL_VORN_AUTH_RESPONSE', 196, [['respType', 'uint8_t', 1]]);
export const BrantelHeartbeat = dialect(8004, 'BRANTEL_HEARTBEAT', 136, [['time', 'uint64_t', 8], ['type', 'uint8_t', 1]]);
export const Bind = dialect(8005, 'BRANTEL_VORN_BIND', 28, [['time', 'uint64_t', 8]]);

export const REGISTRY = {
  ...mav.minimal.REGISTRY, ...mav.common.REGISTRY, ...mav.ardupilotmega.REGISTRY,
  52020: Auth, 52021: AuthResponse, 8004: BrantelHeartbeat, 8005: Bind,
};
const MAGIC = { ...mav.MSG_ID_MAGIC_NUMBER, 52020: 18, 52021: 196, 8004: 136, 8005: 28, 52004: 200 };

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export async function until(what, test, ms = 10000) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    const v = test();
    if (v) return v;
    await sleep(20);
  }
  throw new Error(`timed out waiting for ${what}`);
}

export function check(cond, message) {
  if (!cond) throw new Error(message);
}

// A MAVLink receiver over a byte stream: every frame is split and checked (checksum with the
// CRC extra); frames that fail are counted, never passed on.
export class MavReader {
  constructor() {
    this.packets = [];
    this.crcErrors = 0;
    this.splitter = new mav.MavLinkPacketSplitter({}, { magicNumbers: MAGIC, onCrcError: () => this.crcErrors++ });
    const parser = this.splitter.pipe(new mav.MavLinkPacketParser());
    parser.on('data', (p) => this.packets.push(p));
  }
  feed(buf) { this.splitter.write(buf); }
  of(id) { return this.packets.filter((p) => p.header.msgid === id); }
  data(p) { return p.protocol.data(p.payload, REGISTRY[p.header.msgid]); }
}

export class Unit {
  constructor({ crsf = false, serverUrl = 'udp://127.0.0.1', extraBoardArgs = [] } = {}) {
    // The serial lines are the ptys' links in the root's dev folder, named as they are on the host.
    const args = ['--server-url', serverUrl, '--mav-serial', '{root}/dev/ttyFC', ...extraBoardArgs];
    if (crsf) args.push('--crsf-serial', '{root}/dev/ttyCRSF');
    this.root = execFileSync('/usr/bin/python3', [BOARD_ROOT, 'new', 'vornapp-link', ...args]).toString().trim();
    fs.mkdirSync(path.join(this.root, 'dev'), { recursive: true });
    this.env = { ...process.env, VORNAPP_ROOT: this.root };
    this.procs = [];
  }
  dev(name) { return path.join(this.root, 'dev', name); }
  logPath() { return path.join(this.root, 'var/log/vornapp/vornapp.log'); }
  log() { try { return fs.readFileSync(this.logPath(), 'utf8'); } catch { return ''; } }

  // A pty pair: the unit opens dev/<name>, the test the other end.
  async pty(name) {
    const p = spawn('socat', [`PTY,link=${this.dev(name)},raw,echo=0`, `PTY,link=${this.dev(name + '.peer')},raw,echo=0`]);
    this.procs.push(p);
    await until(`pty ${name}`, () => fs.existsSync(this.dev(name)) && fs.existsSync(this.dev(name + '.peer')));
    const fd = fs.openSync(this.dev(name + '.peer'), fs.constants.O_RDWR | fs.constants.O_NOCTTY);
    const stream = new tty.ReadStream(fd);
    stream.setRawMode(true);
    const chunks = [];
    stream.on('data', (d) => chunks.push(d));
    return {
      chunks, stream,
      write: (buf) => fs.writeSync(fd, buf),
      bytes: () => Buffer.concat(chunks),
      close: () => stream.destroy(),
    };
  }

  start(args = ['-v']) {
    this.proc = spawn(`${BUILD}/link/vornapp`, args, { env: this.env, stdio: ['ignore', 'inherit', 'inherit'] });
    this.exited = new Promise((resolve) => this.proc.on('exit', (code, signal) => resolve({ code, signal })));
    return this.proc;
  }

  async stop(signal = 'SIGTERM') {
    this.proc.kill(signal);
    const r = await Promise.race([this.exited, sleep(15000).then(() => null)]);
    if (r === null) this.proc.kill('SIGKILL');
    return r;
  }

  // The shared external-module record: stateStr at 16, statusStr at 37, noData at 3.
  module() {
    const b = fs.readFileSync(path.join(this.root, 'tmp/vornapp/external_module'));
    const text = (at, n) => b.subarray(at, at + n).toString('latin1').replace(/\0.*$/s, '');
    return { noData: b[3], state: b[7], source: b[6], stateStr: text(16, 21), statusStr: text(37, 21) };
  }

  // Ends what still runs, then removes the root, or keeps it (its path printed) when failed.
  async cleanup(failed) {
    const running = [...this.procs, this.proc].filter((p) => p && p.exitCode === null && p.signalCode === null);
    const ended = running.map((p) => new Promise((resolve) => p.once('exit', resolve)));
    for (const p of this.procs) p.kill('SIGTERM');
    if (this.proc) this.proc.kill('SIGKILL');
    await Promise.all(ended);
    execFileSync('/usr/bin/python3', [BOARD_ROOT, 'close', this.root, failed ? '1' : '0'], { stdio: 'inherit' });
  }
}

// A UDP peer that checks every frame it receives.
export async function udpPeer(port, { address = '127.0.0.1' } = {}) {
  const sock = dgram.createSocket('udp4');
  const reader = new MavReader();
  const peer = { sock, reader, last: null, datagrams: 0 };
  sock.on('message', (msg, rinfo) => { peer.datagrams++; peer.last = rinfo; reader.feed(msg); });
  if (port !== undefined) await new Promise((r) => sock.bind(port, address, r));
  else await new Promise((r) => sock.bind(0, address, r));
  peer.send = (buf, to) => new Promise((r) => sock.send(buf, to.port, to.address, r));
  peer.close = () => sock.close();
  return peer;
}

let seq = 0;
export function frame(message, { sysid = 250, compid = 1, v1 = false } = {}) {
  const proto = v1 ? new mav.MavLinkProtocolV1(sysid, compid) : new mav.MavLinkProtocolV2(sysid, compid);
  return proto.serialize(message, seq++ & 0xff);
}

// Runs the named scenario of a scenario table; exit status 0 on success.
export async function run(scenarios) {
  const name = process.argv[2];
  const fn = scenarios[name];
  if (!fn) {
    console.error(`unknown scenario '${name}'; known: ${Object.keys(scenarios).join(', ')}`);
    process.exit(2);
  }
  try {
    await fn();
    console.log(`PASS ${name}`);
    process.exit(0);
  } catch (e) {
    console.error(`FAIL ${name}: ${e.stack || e}`);
    process.exit(1);
  }
}
