// Decodes each PDU argument with node-pdu (npm) and prints one JSON line per PDU:
// {"ok", "smsc", "number", "time", "text"}, numbers as digits only.
// argv[2]: the package.json whose node_modules holds node-pdu.
const { createRequire } = require('node:module');
const pdu = createRequire(process.argv[2])('node-pdu');

const digits = (phone) => (phone || '').replace(/\D/g, '');
for (const text of process.argv.slice(3)) {
  let out;
  try {
    const msg = pdu.parse(text);
    const scts = msg.serviceCenterTimeStamp;
    out = {
      ok: true,
      smsc: digits(msg.serviceCenterAddress.phone),
      number: digits(msg.address.phone),
      time: scts ? scts.getIsoString().slice(0, 19).replace(/-/g, '/').replace('T', ' ') : '',
      text: msg.data.getText(),
    };
  } catch (e) {
    out = { ok: false, error: e.message };
  }
  console.log(JSON.stringify(out));
}
