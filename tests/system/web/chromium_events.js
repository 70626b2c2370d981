// Headless Chromium's EventSource on the unit's status stream: prints one JSON line with every
// event received (name, data, milliseconds since the stream was opened), then closes the stream.
// usage: node chromium_events.js STREAM_URL ONLINE_EVENTS_TO_WAIT_FOR
const { launch, openPage } = require('../chromium');

async function main() {
  const [url, wanted] = process.argv.slice(2);
  const browser = await launch();
  try {
    // A page of another origin than the unit's, as the local web client is.
    const page = await openPage(browser, 'http://localhost/client');
    const result = await page.evaluate(async ({ url, wanted }) => {
      const events = [];
      const source = new EventSource(url);
      const opened = performance.now();
      let errors = 0;
      await new Promise((done) => {
        const stamp = (name) => (e) => {
          events.push({ name, data: e.data, ms: Math.round(performance.now() - opened) });
          if (events.filter((x) => x.name === 'online').length >= wanted) done();
        };
        source.addEventListener('heartbeat', stamp('heartbeat'));
        source.addEventListener('online', stamp('online'));
        source.onerror = () => { if (++errors > 3) done(); };
        setTimeout(done, 30000);
      });
      source.close();
      return { events, errors };
    }, { url, wanted: Number(wanted) });
    console.log(JSON.stringify(result));
  } finally {
    await browser.close();
  }
}

main().catch((e) => { console.error(e); process.exit(1); });
