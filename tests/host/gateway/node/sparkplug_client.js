// A Sparkplug B client for the gateway's tests, built on the published
// payload codec (sparkplug-payload) and the mqtt package: it subscribes to
// spBv1.0/#, writes every message decoded as one JSON line on standard
// output, and publishes what standard input asks for, one JSON line each:
//   {"metrics": [...], "topic": "...", "retain": false}   a Sparkplug payload
//   {"text": "...", "topic": "...", "retain": true}       a plain payload
'use strict';

const mqtt = require('mqtt');
const sparkplug = require('sparkplug-payload').get('spBv1.0');
const readline = require('readline');

const port = Number(process.argv[2]);

// 64-bit fields arrive as Long objects; the tests want plain numbers.
function plain(value) {
    if (value === null || typeof value !== 'object')
        return value;
    if (typeof value.toNumber === 'function' && 'low' in value && 'high' in value)
        return value.toNumber();
    if (Buffer.isBuffer(value))
        return value.toString('hex');
    if (Array.isArray(value))
        return value.map(plain);
    const out = {};
    for (const key of Object.keys(value))
        out[key] = plain(value[key]);
    return out;
}

function print(object) {
    process.stdout.write(JSON.stringify(object) + '\n');
}

const client = mqtt.connect({host: '127.0.0.1', port: port, protocolVersion: 4, clean: true,
                             reconnectPeriod: 200, clientId: 'sparkplug-test-' + process.pid});
client.on('connect', () => {
    client.subscribe('spBv1.0/#', {qos: 1}, (error) => print(error ? {error: String(error)} : {ready: true}));
});
client.on('error', (error) => print({error: String(error)}));
client.on('message', (topic, payload, packet) => {
    const levels = topic.split('/');
    const message = {topic: topic, type: levels[2], device: levels[4] || null, retain: packet.retain,
                     qos: packet.qos};
    if (levels[1] === 'STATE') {
        message.type = 'STATE';
        message.text = payload.toString();
    } else {
        try {
            message.payload = plain(sparkplug.decodePayload(payload));
        } catch (error) {
            message.undecodable = String(error);
        }
    }
    print(message);
});

readline.createInterface({input: process.stdin}).on('line', (line) => {
    const ask = JSON.parse(line);
    const body = ask.metrics ? sparkplug.encodePayload({timestamp: Date.now(), metrics: ask.metrics})
                             : Buffer.from(ask.text);
    client.publish(ask.topic, body, {qos: 1, retain: !!ask.retain}, (error) => print({published: ask.topic,
                                                                                      error: error ? String(error) : null}));
}).on('close', () => client.end(true, () => process.exit(0)));
