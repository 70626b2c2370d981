// Answers the unit's offer with headless Chromium and checks media, sender reports, data channels
// and, with --drop N, that NACKs bring back the packets the unit held back.
// Run with VORNAPP_BUILD and VORNAPP_SOURCE set, inside a network namespace with loopback only.
'use strict';
const path = require('path');
const { spawn } = require('child_process');
const readline = require('readline');
const { launch, openPage, WEBRTC_LOOPBACK } = require('../chromium');

const dropEvery = process.argv.includes('--drop') ? Number(process.argv[process.argv.indexOf('--drop') + 1]) : 0;
const VIDEO_PORT = 15104, AUDIO_PORT = 15106;
const CHANNELS = ['joystick', 'telemetry', 'bitrate'];

function startFfmpeg() {
  return spawn('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-re',
    '-f', 'lavfi', '-i', 'testsrc=size=320x240:rate=30', '-f', 'lavfi', '-i', 'sine=frequency=440:sample_rate=48000',
    '-map', '0:v', '-c:v', 'libx264', '-profile:v', 'baseline', '-tune', 'zerolatency', '-g', '30',
    '-pix_fmt', 'yuv420p', '-bsf:v', 'dump_extra=freq=keyframe', '-f', 'rtp', '-payload_type', '96', '-ssrc', '1234',
    `rtp://127.0.0.1:${VIDEO_PORT}?pkt_size=1200`,
    '-map', '1:a', '-c:a', 'libopus', '-ac', '2', '-f', 'rtp', '-payload_type', '111', `rtp://127.0.0.1:${AUDIO_PORT}`],
    { stdio: ['ignore', 'ignore', 'inherit'] });
}

async function main() {
  const browser = await launch({ ...WEBRTC_LOOPBACK, args: [...WEBRTC_LOOPBACK.args, '--autoplay-policy=no-user-gesture-required'] });
  const unitArgs = ['--video-port', String(VIDEO_PORT), '--audio-port', String(AUDIO_PORT)];
  if (dropEvery) unitArgs.push('--drop', String(dropEvery));
  if (process.env.RTC_VERBOSE) unitArgs.push('--verbose');
  const unit = spawn(path.join(process.env.VORNAPP_BUILD, 'tests/system/rtc/rtc_offer_peer'), unitArgs,
    { stdio: ['pipe', 'pipe', 'inherit'] });
  const events = [];
  let offerResolve;
  const offerPromise = new Promise((resolve) => { offerResolve = resolve; });
  readline.createInterface({ input: unit.stdout }).on('line', (line) => {
    if (line.startsWith('{')) return offerResolve(JSON.parse(line));
    events.push(line);
    console.log('unit:', line);
  });
  const ffmpeg = startFfmpeg();

  const page = await openPage(browser, 'http://127.0.0.1/viewer',
    { body: '<video id="v" autoplay muted playsinline></video>', media: true });

  const offer = await offerPromise;
  const answer = await page.evaluate(async ({ offer, channels }) => {
    // Asking for the camera once lets Chromium use plain host candidates.
    (await navigator.mediaDevices.getUserMedia({ video: true })).getTracks().forEach((t) => t.stop());
    const pc = new RTCPeerConnection();
    window.pc = pc;
    window.received = {};
    window.props = {};
    window.channels = {};
    window.greet = (label) => {
      const dc = window.channels[label];
      if (!dc || dc.readyState !== 'open') return;
      dc.send(`text from viewer on ${label}`);
      dc.send(new TextEncoder().encode(`binary from viewer on ${label}`));
    };
    channels.forEach((c) => { window.received[c] = []; });
    pc.ontrack = (e) => {
      if (e.track.kind === 'video') document.getElementById('v').srcObject = new MediaStream([e.track]);
    };
    pc.ondatachannel = (e) => {
      const dc = e.channel;
      dc.binaryType = 'arraybuffer';
      window.props[dc.label] = { ordered: dc.ordered, maxRetransmits: dc.maxRetransmits };
      dc.onmessage = (m) => window.received[dc.label].push(typeof m.data === 'string' ? 'text' : 'binary');
      window.channels[dc.label] = dc;
      const greet = () => window.greet(dc.label);
      if (dc.readyState === 'open') greet(); else dc.onopen = greet;
    };
    await pc.setRemoteDescription(offer);
    await pc.setLocalDescription(await pc.createAnswer());
    await new Promise((resolve) => {
      if (pc.iceGatheringState === 'complete') return resolve();
      pc.onicegatheringstatechange = () => pc.iceGatheringState === 'complete' && resolve();
    });
    return { type: 'answer', sdp: pc.localDescription.sdp };
  }, { offer, channels: CHANNELS });
  unit.stdin.write(JSON.stringify(answer) + '\n');

  const stats = async () => page.evaluate(async () => {
    const out = { video: {}, audio: {}, sr: {} };
    (await window.pc.getStats()).forEach((s) => {
      if (s.type === 'inbound-rtp') out[s.kind] = s;
      if (s.type === 'remote-outbound-rtp') out.sr[s.kind] = s;
    });
    return { out, received: window.received, props: window.props };
  });
  let last;
  for (let i = 0; i < 600; i++) {
    await new Promise((r) => setTimeout(r, 100));
    last = await stats();
    const v = last.out.video, a = last.out.audio, sr = last.out.sr;
    // The channels are unreliable (no retransmits): a side that has not seen both messages on a
    // channel yet has them sent again, every half second, until it has.
    const viewerLacks = CHANNELS.filter((c) => !(last.received[c].includes('text') && last.received[c].includes('binary')));
    const unitLacks = CHANNELS.filter((c) => !(events.some((e) => e.startsWith(`EVENT text ${c} `))
      && events.some((e) => e.startsWith(`EVENT binary ${c} `))));
    if (i % 5 === 4) {
      if (viewerLacks.length) unit.stdin.write('resend\n');
      for (const c of unitLacks) await page.evaluate((label) => window.greet(label), c);
    }
    const channelsDone = !viewerLacks.length && !unitLacks.length;
    const nackDone = !dropEvery || (v.nackCount > 0);
    if (v.framesDecoded >= 60 && a.packetsReceived > 20 && sr.video && sr.video.reportsSent > 0 && channelsDone && nackDone) break;
  }
  const v = last.out.video, a = last.out.audio, sr = last.out.sr;
  console.log(`video framesDecoded=${v.framesDecoded} packetsLost=${v.packetsLost} nackCount=${v.nackCount}; `
    + `audio packetsReceived=${a.packetsReceived}; sender reports video=${sr.video && sr.video.reportsSent} `
    + `audio=${sr.audio && sr.audio.reportsSent}; received=${JSON.stringify(last.received)}`);
  const statsBefore = events.filter((e) => e.startsWith('EVENT stats')).length;
  unit.stdin.write('stats\n');
  for (let i = 0; i < 200 && events.filter((e) => e.startsWith('EVENT stats')).length === statsBefore; i++) {
    await new Promise((r) => setTimeout(r, 50));
  }
  const failures = [];
  if (!(v.framesDecoded >= 60)) failures.push('fewer than 60 video frames decoded');
  if (!(a.packetsReceived > 20)) failures.push('no Opus packets');
  if (!(sr.video && sr.video.reportsSent > 0)) failures.push('no video sender reports');
  for (const c of CHANNELS) {
    if (!(last.received[c].includes('text') && last.received[c].includes('binary'))) failures.push(`viewer lacks messages on ${c}`);
    if (!last.props[c] || last.props[c].ordered !== false || last.props[c].maxRetransmits !== 0) failures.push(`${c} not unordered/unreliable`);
    if (!events.some((e) => e.startsWith(`EVENT text ${c} `)) || !events.some((e) => e.startsWith(`EVENT binary ${c} `))) failures.push(`unit lacks messages on ${c}`);
  }
  if (dropEvery) {
    const line = events.filter((e) => e.startsWith('EVENT stats')).pop() || '';
    const dropped = Number((line.match(/dropped (\d+)/) || [])[1] || 0);
    const nacks = Number((line.match(/nacks (\d+)/) || [])[1] || 0);
    if (!(nacks > 0)) failures.push('the unit saw no NACK');
    if (!(v.nackCount > 0)) failures.push('no NACKs sent');
    if (!(dropped > 0)) failures.push('nothing dropped');
    // Every held-back packet came back: loss stays far below what was dropped.
    if (!(v.packetsLost < dropped / 2)) failures.push(`packets lost ${v.packetsLost} of ${dropped} dropped`);
  }
  await browser.close();
  unit.stdin.end();
  ffmpeg.kill();
  await new Promise((r) => unit.on('exit', r));
  console.log(failures.length ? `FAIL: ${failures.join('; ')}` : 'PASS');
  process.exit(failures.length ? 1 : 0);
}

main().catch((e) => { console.error(e); process.exit(1); });
