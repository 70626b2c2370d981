// System tests of the link client against node-mavlink peers: the flight controller on a pty,
// the link server, the streamer's telemetry proxy and a local peer on UDP, CRSF parsed by the
// npm crsf package. Usage: node link_test.mjs <scenario>.
import fs from 'node:fs';
import path from 'node:path';
import {
  Auth, AuthResponse, MavReader, Unit, check, crsf, frame, mav, run, sleep, udpPeer, until,
} from './peers.mjs';

const IMEI = 356938035643809n;
const LOCAL = { address: '127.0.0.1', port: 14570 };
const RC = { address: '127.0.0.1', port: 14580 };
const { common, minimal } = mav;

const hex = (b) => Buffer.from(b).toString('hex');
const fromFc = (peer) => peer.reader.packets.filter((p) => p.header.sysid === 1 && p.header.compid === 1);

function heartbeat() {
  const hb = new minimal.Heartbeat();
  hb.type = 2;
  hb.autopilot = 3;
  hb.mavlinkVersion = 3;
  return hb;
}

// A MAVLink 2 HEARTBEAT sent whole, its zero tail not truncated, with a valid checksum.
function untrimmedHeartbeat(seq) {
  const b = Buffer.alloc(10 + 9 + 2);
  b.set([0xfd, 9, 0, 0, seq, 1, 1, 0, 0, 0], 0);
  b[10 + 4] = 2;  // type; mavlink_version 0 keeps the last payload byte zero
  b.writeUInt16LE(mav.x25crc(b, 1, 2, 50), 19);
  return b;
}

async function login(unit, server) {
  await until('the first login', () => server.reader.of(52020).length > 0, 20000);
  const p = server.reader.of(52020)[0];
  const auth = server.reader.data(p);
  check(auth.imei === IMEI, `login imei ${auth.imei}`);
  check(auth.version === 67840n, `login version ${auth.version}`);
  check(p.header.payloadLength === 11, `login payload ${p.header.payloadLength} bytes, 11 expected`);
  check(p.header.sysid === 1 && p.header.compid === 191, 'login from 1/191');
  return p;
}

async function answer(server, respType) {
  const r = new AuthResponse();
  r.respType = respType;
  await server.send(frame(r), server.last);
}

async function exitsOnSigterm(unit) {
  const r = await unit.stop('SIGTERM');
  check(r && r.code === 15, `exit status ${JSON.stringify(r)}, 15 expected`);
  const log = unit.log();
  check(/Exit with code: .*\(15\)/.test(log), 'exit line with 15 in the log');
  check(unit.module().stateStr === 'Halted...', `state text '${unit.module().stateStr}'`);
  for (const t of ['process_status', 'connect', 'system', 'udp_listener_server', 'udp_listener_proxy',
    'udp_listener_local', 'udp_listener_rc']) {
    check(log.includes(`thread '${t}' stopped`), `thread ${t} joined`);
  }
  check(log.includes('BRAN-TEL VORN terminated'), 'client destroyed');
}

// Runs body with a fresh unit, then ends the unit with SIGTERM and checks its shutdown.
async function session(options, body) {
  const unit = new Unit(options);
  let failed = true;
  try {
    await body(unit);
    await exitsOnSigterm(unit);
    failed = false;
  } finally {
    await unit.cleanup(failed);
  }
}

// Starts the unit with a flight-controller pty and a link server that has seen the first login.
async function loggedIn(unit) {
  await unit.pty('ttyFC');
  const server = await udpPeer(14550);
  unit.start();
  await login(unit, server);
  return server;
}

const scenarios = {
  // Flight-controller frames reach all three peers verifiably; login, heartbeats, parameters.
  async fanout() {
    await session({}, async (unit) => {
      const fc = await unit.pty('ttyFC');
      const fcIn = new MavReader();
      fc.stream.on('data', (d) => fcIn.feed(d));
      const server = await udpPeer(14550);
      const proxy = await udpPeer(14560);
      const local = await udpPeer();
      unit.start();
      await login(unit, server);
      await answer(server, 1);
      await until('heartbeats while connected', () => server.reader.of(8004).length >= 2 &&
        server.reader.of(0).filter((p) => p.header.compid === 191).length >= 2);

      await local.send(frame(heartbeat(), { sysid: 255, compid: 190 }), LOCAL);
      await until('the local peer forwarded to the flight controller', () => fcIn.of(0).length >= 1);

      const att = new common.Attitude();
      att.roll = 0.5;
      att.timeBootMs = 1234;
      const gps = new common.GpsRawInt();
      gps.lat = 471234567;
      gps.lon = 85000000;
      gps.fixType = 3;
      const sent = [
        frame(heartbeat(), { sysid: 1, compid: 1 }),
        frame(heartbeat(), { sysid: 1, compid: 1, v1: true }),
        frame(att, { sysid: 1, compid: 1 }),
        frame(gps, { sysid: 1, compid: 1 }),
        frame(new common.SysStatus(), { sysid: 1, compid: 1, v1: true }),
        untrimmedHeartbeat(77),
      ];
      for (const f of sent) fc.write(f);
      for (const [name, peer] of [['link server', server], ['proxy', proxy], ['local peer', local]]) {
        await until(`frames at the ${name}`, () => fromFc(peer).length >= sent.length);
        check(peer.reader.crcErrors === 0, `${peer.reader.crcErrors} bad checksums at the ${name}`);
        const got = fromFc(peer).map((p) => hex(p.buffer));
        check(JSON.stringify(got) === JSON.stringify(sent.map(hex)), `${name} got other bytes: ${got}`);
      }

      // Frames cut short inside their header, each followed by a good frame: every good frame
      // arrives, unchanged, and nothing else does. Two more frames close the burst.
      const burst = [];
      const good = [];
      for (let k = 1; k < 10; k++) {
        const f = frame(k % 2 ? heartbeat() : att, { sysid: 1, compid: 1 });
        burst.push(frame(k % 2 ? att : gps, { sysid: 1, compid: 1 }).subarray(0, k), f);
        good.push(f);
      }
      good.push(frame(heartbeat(), { sysid: 1, compid: 1 }), frame(heartbeat(), { sysid: 1, compid: 1 }));
      fc.write(Buffer.concat([...burst, ...good.slice(-2)]));
      const want = [...sent, ...good].map(hex);
      for (const [name, peer] of [['link server', server], ['proxy', proxy], ['local peer', local]]) {
        await until(`the burst at the ${name}`, () => fromFc(peer).length >= want.length).catch(() => {});
        const got = fromFc(peer).map((p) => hex(p.buffer));
        check(JSON.stringify(got) === JSON.stringify(want), `${name} got other frames after cut headers: ${got.slice(sent.length)}`);
      }

      // Parameters of component 191 are answered to the link server; others go to the FC.
      const list = new common.ParamRequestList();
      list.targetSystem = 1;
      list.targetComponent = 191;
      await server.send(frame(list), server.last);
      await until('the parameter answer', () => server.reader.of(22).length >= 1 && server.reader.of(253).length >= 2);
      const pv = server.reader.data(server.reader.of(22)[0]);
      check(pv.paramId === 'VORN_CAM_TYPE' && pv.paramIndex === 0 && pv.paramCount === 0 && pv.paramType === 1 &&
        pv.paramValue === 0, `PARAM_VALUE ${JSON.stringify(pv)}`);
      const texts = server.reader.of(253).map((p) => server.reader.data(p).text);
      check(texts[0] === `BRAN-TEL VORN: IMEI ${IMEI}`, `first text '${texts[0]}'`);
      check(texts[1] === 'BRAN-TEL VORN: Connected to udp://127.0.0.1', `second text '${texts[1]}'`);

      for (const [index, name] of [[1, 'VORN_DOMAIN'], [5, 'VORN_CAM_TYPE'], [-1, 'VORN_CAM_TYPE']]) {
        const read = new common.ParamRequestRead();
        read.targetSystem = 1;
        read.targetComponent = 191;
        read.paramIndex = index;
        read.paramId = 'SOMETHING';
        const before = server.reader.of(22).length;
        await server.send(frame(read), server.last);
        await until(`PARAM_VALUE for ${index}`, () => server.reader.of(22).length > before);
        const v = server.reader.data(server.reader.of(22)[before]);
        check(v.paramId === name && v.paramIndex === (index & 0xffff), `read ${index}: ${JSON.stringify(v)}`);
      }

      const toFc = [];
      const readFc = new common.ParamRequestRead();
      readFc.targetSystem = 1;
      readFc.targetComponent = 1;
      readFc.paramIndex = 3;
      toFc.push(frame(readFc));
      const set = new common.ParamSet();
      set.targetSystem = 1;
      set.targetComponent = 191;
      set.paramId = 'VORN_DOMAIN';
      set.paramValue = 2;
      toFc.push(frame(set));
      for (const f of toFc) await server.send(f, server.last);
      await until('PARAM_REQUEST_READ and PARAM_SET at the FC', () => fcIn.of(20).length >= 1 && fcIn.of(23).length >= 1);
      check(hex(fcIn.of(20)[0].buffer) === hex(toFc[0]) && hex(fcIn.of(23)[0].buffer) === hex(toFc[1]),
        'forwarded unchanged');
      check(fcIn.of(21).length === 0, 'no PARAM_REQUEST_LIST for 191 reached the FC');

      const answersBefore = server.reader.of(22).length;
      await local.send(frame(list), LOCAL);
      await until('answer to the local request', () => server.reader.of(22).length > answersBefore);
      await sleep(300);
      check(local.reader.of(22).length === 0, 'the local peer got no answer');

    });
  },

  // resp_type 2 asks for a new login at once; a server that falls silent gets a new login.
  async relogin() {
    await session({}, async (unit) => {
      const server = await loggedIn(unit);
      const t0 = Date.now();
      await answer(server, 2);
      // Well inside the 5 s after which silence alone would bring a new login, with room for a
      // loaded machine.
      await until('a login at once after resp_type 2', () => server.reader.of(52020).length >= 2, 3000);
      check(Date.now() - t0 < 3000, 'the second login followed the answer');
      await answer(server, 0);
      await until('heartbeats', () => server.reader.of(8004).length >= 1);
      const logins = server.reader.of(52020).length;
      // Silence: nothing more from the server. Five missed receives make the unit log in again.
      await until('a new login after the server fell silent', () => server.reader.of(52020).length > logins, 20000);
      check(/Server not response: 5 of 5/.test(unit.log()), 'the silence was logged');
    });
  },

  // Ten rounds of three unanswered logins raise the no-data flag; connecting lowers it.
  async nodata() {
    await session({}, async (unit) => {
      const server = await loggedIn(unit);
      await until('the no-data flag', () => unit.module().noData === 1, 45000);
      const logins = server.reader.of(52020).length;
      check(logins >= 30, `${logins} logins before the no-data flag, 31 expected`);
      check((unit.log().match(/Closing 'mavlink_remote'/g) || []).length >= 10, 'ten closes logged');
      await until('a login to answer', () => server.reader.of(52020).length > logins, 5000);
      await answer(server, 1);
      await until('the no-data flag lowered', () => unit.module().noData === 0, 3000);
      await until('the Connected status', () => unit.module().statusStr === 'Connected', 2000);
    });
  },

  // RC records become RC_CHANNELS_OVERRIDE on MAVLink and paced CRSF channel frames.
  async rc() {
    await session({ crsf: true }, async (unit) => {
      const fc = await unit.pty('ttyFC');
      const fcIn = new MavReader();
      fc.stream.on('data', (d) => fcIn.feed(d));
      const line = await unit.pty('ttyCRSF');
      const crsfIn = [];
      const parser = new crsf.CrossfireParser((f) => crsfIn.push({ at: Date.now(), v: crsf.getFrameVariant(f) }));
      line.stream.on('data', (d) => parser.appendChunk(d));
      const proxy = await udpPeer(14560);
      const streamer = await udpPeer();
      unit.start();
      await until('CRSF heartbeats before any RC record', () => crsfIn.length >= 20, 15000);
      check(crsfIn.every((f) => f.v.frameType === crsf.FRAME_TYPE.HEARTBEAT), 'only heartbeats at first');

      await streamer.send(Buffer.alloc(19, 1), RC);
      await until('the short-record warning', () => unit.log().includes('Unexpected raw channels size 19 < 20'));
      await sleep(200);
      check(fcIn.of(70).length === 0, 'nothing sent for a 19-byte record');

      const record = Buffer.alloc(20);
      for (let i = 0; i < 10; i++) record.writeUInt16LE(1000 + 100 * i, 2 * i);
      const start = Date.now();
      while (Date.now() - start < 1000) {
        await streamer.send(record, RC);
        await sleep(20);
      }
      const stopped = Date.now();
      await until('RC_CHANNELS_OVERRIDE at the FC', () => fcIn.of(70).length >= 10);
      const p = fcIn.of(70)[0];
      const o = fcIn.data(p);
      check(p.header.sysid === 255 && p.header.compid === 190, `from ${p.header.sysid}/${p.header.compid}`);
      check(o.targetSystem === 1 && o.targetComponent === 1, 'targets 1/1');
      check(o.chan1Raw === 1000 && o.chan10Raw === 1900 && o.chan11Raw === 0, `channels ${JSON.stringify(o)}`);
      check(fcIn.crcErrors === 0, 'valid MAVLink at the FC');

      const channels = crsfIn.filter((f) => f.v.frameType === crsf.FRAME_TYPE.RC_CHANNELS_PACKED);
      const during = channels.filter((f) => f.at >= start + 100 && f.at <= stopped);
      check(during.length >= 50 && during.length <= 120, `${during.length} channel frames in 0.9 s, about 80 expected`);
      const c = channels[channels.length - 1].v;
      check(c.channel1 === 1000 && c.channel2 === 1100 && c.channel11 === 1500, `CRSF values (us) ${c.channel1} ${c.channel2} ${c.channel11}`);
      await until('CRSF frames 600 ms after the last record', () => crsfIn.some((f) => f.at > stopped + 600));
      const tail = crsfIn.filter((f) => f.at > stopped + 600);
      check(tail.length > 0 && tail.every((f) => f.v.frameType === crsf.FRAME_TYPE.HEARTBEAT), 'heartbeats again after 500 ms');

      // CRSF telemetry from the flight controller reaches the UDP peers as MAVLink.
      const att = Buffer.from([0xc8, 8, 0x1e, 0x03, 0xe8, 0xfc, 0x18, 0x75, 0x30, 0]);
      att[9] = crsfCrc(att.subarray(2, 9));
      line.write(att);
      await until('ATTITUDE from CRSF at the proxy', () => proxy.reader.of(30).length >= 1);
      const a = proxy.reader.data(proxy.reader.of(30)[0]);
      check(Math.abs(a.pitch - 0.1) < 1e-6 && proxy.reader.of(30)[0].header.compid === 191, 'converted attitude');
    });
  },

  // Quiet serial lines are waited out without error lines, and the first frames after the gap
  // are forwarded; a line that has gone is logged as a read error while the other goes on.
  async quiet() {
    await session({ crsf: true }, async (unit) => {
      const fc = await unit.pty('ttyFC');
      const line = await unit.pty('ttyCRSF');
      const proxy = await udpPeer(14560);
      unit.start();
      await until('the MAVLink reader', () => unit.log().includes('RecvFromFC started'), 20000);
      await sleep(2500);  // both lines quiet for more than two read time-outs
      const att = new common.Attitude();
      att.roll = 0.5;
      fc.write(frame(att, { sysid: 1, compid: 1 }));
      const crsfAtt = Buffer.from([0xc8, 8, 0x1e, 0x03, 0xe8, 0xfc, 0x18, 0x75, 0x30, 0]);
      crsfAtt[9] = crsfCrc(crsfAtt.subarray(2, 9));
      line.write(crsfAtt);
      const attitudes = (compid) => proxy.reader.of(30).filter((p) => p.header.compid === compid).length;
      await until('the first frames after the gap at the proxy', () => attitudes(1) === 1 && attitudes(191) === 1);
      check(!/Read error/.test(unit.log()), 'no read error logged on a quiet line');

      unit.procs[0].kill('SIGTERM');  // the flight controller's MAVLink line goes away
      await until('the read error of the gone line', () => unit.log().includes('MavlinkUart Read error'));
      line.write(crsfAtt);
      await until('CRSF frames still forwarded', () => attitudes(191) === 2);
      check(!unit.log().includes('CRSFUart Read error'), 'the CRSF line had no error');
    });
  },

  // SIGTERM while the unit still waits for the modem record: status 15 all the same.
  async early() {
    const unit = new Unit();
    let failed = true;
    try {
      fs.rmSync(path.join(unit.root, 'tmp/vornapp/modem_data'));
      unit.start();
      await until('the wait for the modem', () => unit.module().statusStr === 'Init', 10000);
      const r = await unit.stop('SIGTERM');
      check(r && r.code === 15, `exit status ${JSON.stringify(r)}, 15 expected`);
      check(unit.module().stateStr === 'Halted...', `state text '${unit.module().stateStr}'`);
      failed = false;
    } finally {
      await unit.cleanup(failed);
    }
  },

  // Our table of standard message facts against mavlink-mappings: common and ardupilotmega with
  // the sets they include (standard and minimal; uAvionix and icarous).
  async table() {
    const xml = fs.readFileSync(path.join(process.env.VORNAPP_SOURCE, 'lib/mavlink/definitions/standard_sets.xml'), 'utf8');
    const ours = new Map();
    for (const m of xml.matchAll(/<message id="(\d+)" name="(\w+)" crc_extra="(\d+)" min_length="(\d+)" max_length="(\d+)"/g)) {
      ours.set(Number(m[1]), [m[2], Number(m[3]), Number(m[4]), Number(m[5])]);
    }
    let count = 0;
    for (const set of ['minimal', 'standard', 'common', 'ardupilotmega', 'uavionix', 'icarous']) {
      for (const [id, cls] of Object.entries(mav[set].REGISTRY)) {
        let min = 0, max = 0;
        for (const f of cls.FIELDS) {
          const n = f.size * (f.length || 1);
          max += n;
          if (!f.extension) min += n;
        }
        const want = JSON.stringify([cls.MSG_NAME, cls.MAGIC_NUMBER, min, max]);
        const got = JSON.stringify(ours.get(Number(id)));
        check(got === want, `message ${id}: ours ${got}, mavlink-mappings ${want}`);
        count++;
      }
    }
    check(count > 200, `only ${count} messages compared`);
  },
};

function crsfCrc(bytes) {
  let c = 0;
  for (const b of bytes) {
    c ^= b;
    for (let i = 0; i < 8; i++) c = c & 0x80 ? ((c << 1) ^ 0xd5) & 0xff : (c << 1) & 0xff;
  }
  return c;
}

await run(scenarios);
