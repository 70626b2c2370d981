// A viewer in headless Chromium: connects to the local relay, sends "request", answers the offer
// and reports what it received. usage: node chromium_viewer.js RELAY_URL VIEWER_ID
const { launch, openPage, WEBRTC_LOOPBACK } = require('../chromium');

async function main() {
  const [relayUrl, viewerId] = process.argv.slice(2);
  const browser = await launch(WEBRTC_LOOPBACK);
  try {
    const page = await openPage(browser, 'http://localhost/viewer', { media: true });
    const result = await page.evaluate(async ({ relayUrl, viewerId }) => {
      // Granted media access lets Chromium offer its loopback host candidate.
      const media = await navigator.mediaDevices.getUserMedia({ audio: true });
      media.getTracks().forEach((t) => t.stop());
      const ws = new WebSocket(relayUrl);
      await new Promise((ok, fail) => { ws.onopen = ok; ws.onerror = fail; });
      const pc = new RTCPeerConnection();
      const channels = [];
      pc.ondatachannel = (e) => channels.push(e.channel.label);
      const offers = [];
      ws.onmessage = async (e) => {
        const msg = JSON.parse(e.data);
        if (msg.type !== 'offer') return;
        offers.push(msg);
        await pc.setRemoteDescription({ type: 'offer', sdp: msg.sdp });
        const answer = await pc.createAnswer();
        await pc.setLocalDescription(answer);
        ws.send(JSON.stringify({ id: viewerId, type: 'answer', sdp: pc.localDescription.sdp }));
      };
      ws.send(JSON.stringify({ id: viewerId, type: 'request' }));
      const deadline = Date.now() + 45000;
      let video = {}, audio = {}, codecs = {};
      while (Date.now() < deadline) {
        await new Promise((r) => setTimeout(r, 500));
        const stats = await pc.getStats();
        stats.forEach((s) => {
          if (s.type === 'inbound-rtp' && s.kind === 'video') video = s;
          if (s.type === 'inbound-rtp' && s.kind === 'audio') audio = s;
          if (s.type === 'codec') codecs[s.id] = s;
        });
        if ((video.framesDecoded || 0) >= 60 && (audio.packetsReceived || 0) > 0 && channels.length >= 3) break;
      }
      const audioCodec = codecs[audio.codecId] || {};
      pc.close();
      ws.close();
      return {
        offers: offers.length, framesDecoded: video.framesDecoded || 0, videoSsrc: video.ssrc,
        frameWidth: video.frameWidth, frameHeight: video.frameHeight,
        audioSsrc: audio.ssrc, audioPackets: audio.packetsReceived || 0, audioPayloadType: audioCodec.payloadType,
        audioMime: audioCodec.mimeType, channels: channels.sort(),
      };
    }, { relayUrl, viewerId });
    console.log(JSON.stringify(result));
  } finally {
    await browser.close();
  }
}

main().catch((e) => { console.error(e); process.exit(1); });
