// Chromium's WebSocket against our server, plain and TLS (self-signed, made at start): text and
// binary frames both ways, and the path with its query reaches the server.
'use strict';
const path = require('path');
const { spawn } = require('child_process');
const readline = require('readline');
const { launch } = require('../chromium');

function startServer(port, mode, lines) {
  const server = spawn(path.join(process.env.VORNAPP_BUILD, 'tests/system/rtc/rtc_ws_echo_server'), [String(port), mode],
    { stdio: ['pipe', 'pipe', 'inherit'] });
  return new Promise((resolve) => {
    readline.createInterface({ input: server.stdout }).on('line', (line) => {
      lines.push(line);
      if (line.startsWith('READY')) resolve(server);
    });
  });
}

async function main() {
  const plainLines = [], tlsLines = [];
  const plain = await startServer(15200, 'plain', plainLines);
  const tls = await startServer(15201, 'tls', tlsLines);
  const browser = await launch({ args: ['--ignore-certificate-errors'] });
  const page = await browser.newPage();
  const target = '/connect?name=A7&partnerName=GSA7';
  const results = await page.evaluate(async (urls) => {
    const one = (url) => new Promise((resolve) => {
      const ws = new WebSocket(url);
      ws.binaryType = 'arraybuffer';
      const got = [];
      const timer = setTimeout(() => resolve({ url, got, error: 'timeout' }), 10000);
      ws.onopen = () => { ws.send('hello'); ws.send(new Uint8Array([1, 2, 3, 250])); };
      ws.onerror = () => { clearTimeout(timer); resolve({ url, got, error: 'error' }); };
      ws.onmessage = (m) => {
        got.push(typeof m.data === 'string' ? `text:${m.data}` : `binary:${Array.from(new Uint8Array(m.data)).join(',')}`);
        if (got.length === 2) { clearTimeout(timer); ws.close(); resolve({ url, got }); }
      };
    });
    return Promise.all(urls.map(one));
  }, [`ws://127.0.0.1:15200${target}`, `wss://127.0.0.1:15201${target}`]);
  await browser.close();
  await new Promise((r) => setTimeout(r, 200));
  plain.stdin.end();
  tls.stdin.end();
  const failures = [];
  for (const r of results) {
    console.log(JSON.stringify(r));
    if (r.error || !r.got.includes('text:hello') || !r.got.includes('binary:1,2,3,250')) failures.push(`${r.url}: ${r.error || r.got}`);
  }
  for (const [name, lines] of [['plain', plainLines], ['tls', tlsLines]]) {
    console.log(name, lines.join(' | '));
    if (!lines.includes(`PATH ${target}`)) failures.push(`${name}: path not seen`);
    if (!lines.includes('MSG text hello') || !lines.includes('MSG binary 4')) failures.push(`${name}: messages not seen`);
  }
  console.log(failures.length ? `FAIL: ${failures.join('; ')}` : 'PASS');
  process.exit(failures.length ? 1 : 0);
}

main().catch((e) => { console.error(e); process.exit(1); });
