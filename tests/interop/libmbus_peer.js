// Drives a simulated bus over TCP with libmbus (through node-mbus) and prints what it saw as
// one JSON object: {"primary": {address: data}, "secondary": [ids], "bySecondary": {id: data}}.
// Usage: node libmbus_peer.js MODULE_DIR PORT FIRST LAST
'use strict';
const path = require('path');
const [moduleDir, port, first, last] = process.argv.slice(2);
const MbusMaster = require(path.join(moduleDir, 'node_modules', 'node-mbus'));

// libmbus waits this long for every answer, and also for the silence that ends each one (it
// reads on after every frame to see whether a second meter answered too). The simulator on
// loopback answers within a millisecond, so nearly all of the run is spent in these waits.
const answerTimeoutMs = 100;
const master = new MbusMaster({host: '127.0.0.1', port: Number(port), timeout: answerTimeoutMs, autoConnect: true});

async function main() {
    await master.connectAsync();
    const result = {primary: {}, secondary: [], bySecondary: {}, errors: []};
    for (let a = Number(first); a <= Number(last); ++a) {
        try {
            result.primary[a] = await master.getDataAsync(a);
        } catch (e) {
            result.errors.push(`primary ${a}: ${e.message}`);
        }
    }
    try {
        result.secondary = await master.scanSecondaryAsync();
    } catch (e) {
        result.errors.push(`secondary scan: ${e.message}`);
    }
    for (const secondary of result.secondary || []) {
        try {
            // By default the peer sends SND_NKE to FDh before each read, which deselects
            // every meter; without it the selection by the whole address has to deselect
            // the meter read before by itself, as EN 13757-3 wants.
            result.bySecondary[secondary] = await master.getDataAsync(secondary, {pingFirst: false});
        } catch (e) {
            result.errors.push(`read ${secondary}: ${e.message}`);
        }
    }
    await master.closeAsync();
    process.stdout.write(JSON.stringify(result, null, 1) + '\n');
}

main().catch((e) => {
    process.stderr.write(`libmbus peer: ${e.stack || e}\n`);
    process.exit(1);
});
