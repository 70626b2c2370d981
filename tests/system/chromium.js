// Headless Chromium for the system tests: found through $CHROMIUM, Debian's path or PATH, and
// started by playwright-core with the flags that keep it off the network. No Chromium: a JSON line
// saying so and exit code 77, which CTest counts as skipped.
'use strict';
const fs = require('fs');
const path = require('path');

const source = process.env.VORNAPP_SOURCE || path.join(__dirname, '../..');
const { chromium } = require(path.join(source, 'tests/node/node_modules/playwright-core'));

const QUIET = ['--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync',
  '--no-first-run'];
// A WebRTC viewer on loopback: fake media, and host candidates of 127.0.0.1 rather than mDNS names.
const WEBRTC_LOOPBACK = {
  args: ['--allow-loopback-in-peer-connection', '--use-fake-ui-for-media-stream', '--use-fake-device-for-media-stream'],
  features: ['WebRtcHideLocalIpsWithMdns'],
};

function findChromium() {
  const onPath = (process.env.PATH || '').split(':').filter(Boolean).map((dir) => path.join(dir, 'chromium'));
  return [process.env.CHROMIUM, '/usr/lib/chromium/chromium', ...onPath].find((p) => p && fs.existsSync(p));
}

async function launch({ args = [], features = [] } = {}) {
  const executablePath = findChromium();
  if (!executablePath) {
    console.log(JSON.stringify({ skip: 'chromium not found' }));
    process.exit(77);
  }
  const disabled = ['LocalNetworkAccessChecks', ...features].join(',');
  return chromium.launch({ executablePath, headless: true, args: [...QUIET, ...args, `--disable-features=${disabled}`] });
}

// A page of the test's own at url, with the given body: no server, playwright answers its request.
// A page on localhost or 127.0.0.1 is a secure context, where media devices (and so loopback
// candidates) exist; media grants the camera and microphone. Its console goes to standard error.
async function openPage(browser, url, { body = '<!doctype html><title>test</title>', media = false } = {}) {
  const context = await browser.newContext();
  if (media) await context.grantPermissions(['camera', 'microphone']);
  const page = await context.newPage();
  page.on('console', (m) => console.error('page:', m.text()));
  await page.route(url, (route) => route.fulfill({ contentType: 'text/html', body }));
  await page.goto(url);
  return page;
}

module.exports = { launch, openPage, WEBRTC_LOOPBACK };
