// Sealed packages for the page tests, sealed here with Node's crypto: Ed25519 over the SHA-256 digest bytes of
// the canonical body (sorted keys, no whitespace, integers and floating-point numbers kept apart).
//
//   node fixtures.js DIR   writes DIR/genuine.json (registered), DIR/other.json (genuine, not registered),
//                          DIR/tampered.json (genuine with one value changed), DIR/registry.json and
//                          DIR/fixtures.json (the IDs and file names the tests read)
'use strict';

const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');

// A floating-point number as written in a package (10.0 stays "10.0"). Plain JS numbers are integers.
class Float {
  constructor(value) {
    this.value = value;
  }
}
const f = (value) => new Float(value);

function numberText(value, isFloat) {
  if (!Number.isFinite(value)) throw new Error('non-finite number in fixture');
  if (!isFloat) {
    if (!Number.isInteger(value)) throw new Error('use f() for the floating-point value ' + value);
    return String(value);
  }
  const text = Number.isInteger(value) ? value.toFixed(1) : String(value);
  if (/e/i.test(text) || Math.abs(value) >= 1e16) throw new Error('keep fixture floats in fixed notation');
  return text;
}

// JSON text of a fixture value; `indent` > 0 gives pretty text, 0 compact; `sorted` sorts members.
function writeJson(value, { indent = 0, sorted = false } = {}, depth = 0) {
  const nl = indent ? '\n' + ' '.repeat(indent * (depth + 1)) : '';
  const end = indent ? '\n' + ' '.repeat(indent * depth) : '';
  const sep = indent ? ': ' : ':';
  if (value instanceof Float) return numberText(value.value, true);
  if (typeof value === 'number') return numberText(value, false);
  if (value === null || typeof value === 'boolean' || typeof value === 'string') return JSON.stringify(value);
  if (Array.isArray(value)) {
    if (value.length === 0) return '[]';
    return '[' + value.map((v) => nl + writeJson(v, { indent, sorted }, depth + 1)).join(',') + end + ']';
  }
  let keys = Object.keys(value);
  if (keys.length === 0) return '{}';
  if (sorted) keys = keys.sort(compareCodePoints);
  return '{' + keys.map((k) => nl + JSON.stringify(k) + sep + writeJson(value[k], { indent, sorted }, depth + 1))
    .join(',') + end + '}';
}

// Orders whole strings code point by code point (a prefix first).
function compareCodePoints(a, b) {
  const x = Array.from(a, (c) => c.codePointAt(0));
  const y = Array.from(b, (c) => c.codePointAt(0));
  for (let i = 0; i < Math.min(x.length, y.length); i++) if (x[i] !== y[i]) return x[i] - y[i];
  return x.length - y.length;
}

function canonical(body) {
  return writeJson(body, { sorted: true });
}

function isoMillis(ms) {
  return new Date(ms).toISOString();
}

function newPackageId() {
  return 'CVR-20260715-' + crypto.randomBytes(4).toString('hex').toUpperCase();
}

const JOINTS = ['hip_pitch', 'knee_pitch', 'shoulder_r', 'elbow_r', 'wrist_r'];

// A small incident: `count` frames at 10 Hz; the front camera sees a pet only in the middle third, and the
// right wrist's force-torque sensor reads the contact at frame `count - 5`.
function incidentBody({ id = newPackageId(), count = 24, texts = {} } = {}) {
  const start = Date.UTC(2026, 6, 15, 14, 32, 5);
  const contact = Math.max(0, count - 5);
  const frames = [];
  for (let i = 0; i < count; i++) {
    const joint_states = {};
    JOINTS.forEach((name, j) => {
      joint_states[name] = {
        position_rad: f(+(0.1 * j + 0.01 * i + 0.0005).toFixed(4)),
        velocity_rad_s: f(+(0.02 * (j + 1) + 0.0025).toFixed(4)),
        effort_nm: f(+(1.5 + j + (i === contact ? 10.25 : 0.125)).toFixed(4)),
        commanded_position_rad: f(+(0.1 * j + 0.01 * i + 0.0105).toFixed(4)),
      };
    });
    const sensors = [
      { sensor_id: 'imu_torso', type: 'IMU', reading: { pitch_rad: f(0.015), roll_rad: f(0.005), accel_z_mss: f(9.81) } },
      { sensor_id: 'ft_wrist_r', type: 'FORCE_TORQUE',
        reading: { force_n: f(i === contact ? 141.7 : 2.13), torque_nm: f(0.17) } },
      { sensor_id: 'battery_main', type: 'BATTERY', reading: { soc_pct: f(81.5), voltage_v: f(48.2) } },
    ];
    if (i >= count / 3 && i < (2 * count) / 3) {
      sensors.push({ sensor_id: 'cam_front', type: 'CAMERA_DETECTION', reading: { class: 'pet_dog', distance_m: f(1.25) },
        confidence: f(0.92) });
    }
    frames.push({
      t_utc: isoMillis(start + i * 100),
      joint_states,
      sensors,
      decision: {
        intent_code: i < contact ? 'TASK_EXECUTION' : 'EMERGENCY_STOP',
        intent_detail: texts.intent_detail || (i < contact ? 'Carrying dishware to the sink' : 'Contact detected'),
        active_behavior: i < contact ? 'zezar.skills.tidy.v1' : 'zezar.safety.estop.v1',
        safety_state: i < contact ? 'NOMINAL' : 'PROTECTIVE_STOP',
      },
    });
  }
  return {
    schema_version: '1.0',
    package_id: id,
    robot: { serial_number: texts.serial || 'ZH-0042-TEST', manufacturer: 'Zezar Robotics', model: 'Homebot H2',
      firmware_version: '4.2.1', agent_version: '0.2.0-prototype' },
    trigger: { code: 'FORCEFUL_CONTACT', timestamp_utc: frames[contact].t_utc, severity: 'SEVERE',
      detail: 'Contact force 141.7 N exceeded the declared threshold.' },
    telemetry: { window_start_utc: frames[0].t_utc, window_end_utc: frames[count - 1].t_utc, sample_rate_hz: f(10),
      frames },
  };
}

function seal(body) {
  const { privateKey, publicKey } = crypto.generateKeyPairSync('ed25519');
  const digest = crypto.createHash('sha256').update(Buffer.from(canonical(body), 'utf8')).digest();
  const signature = crypto.sign(null, digest, privateKey);
  const publicRaw = Buffer.from(publicKey.export({ format: 'jwk' }).x, 'base64url');
  return {
    ...body,
    seal: {
      algorithm: 'SHA256+Ed25519',
      content_hash_sha256: digest.toString('hex'),
      signature_ed25519: signature.toString('hex'),
      signing_key_id: 'CV-KEY-WEBTEST-01',
      public_key_hex: publicRaw.toString('hex'),
      sealed_at_utc: '2026-07-15T14:32:41.123456Z',
      trust_disclosure: 'This record was sealed by software running on manufacturer-controlled hardware. Its ' +
        'integrity is cryptographically guaranteed from the moment of sealing onward. The interval between ' +
        'capture and sealing is protected by process isolation, not dedicated secure hardware.',
      capture_path: 'SDK_DIRECT',
    },
  };
}

function registryRecord(pkg) {
  return {
    content_hash_sha256: pkg.seal.content_hash_sha256,
    robot_serial: pkg.robot.serial_number,
    manufacturer: pkg.robot.manufacturer,
    model: pkg.robot.model,
    firmware_version: pkg.robot.firmware_version,
    trigger_code: pkg.trigger.code,
    sealed_at_utc: pkg.seal.sealed_at_utc,
  };
}

function main(dir) {
  fs.mkdirSync(dir, { recursive: true });
  const genuine = seal(incidentBody());
  const other = seal(incidentBody({ count: 12 }));
  // One value of the body changed after sealing: the seal no longer matches.
  const tamperedText = writeJson(genuine, { indent: 2 }).replace('"ZH-0042-TEST"', '"ZH-0042-TEST-X"');
  // A second genuine package sealed under the registered ID, with different content.
  const impostor = seal(incidentBody({ id: genuine.package_id, count: 10 }));

  const files = {
    genuine: writeJson(genuine, { indent: 2 }),
    other: writeJson(other, { indent: 2 }),
    tampered: tamperedText,
    impostor: writeJson(impostor, { indent: 2 }),
  };
  for (const [name, text] of Object.entries(files)) fs.writeFileSync(path.join(dir, name + '.json'), text);
  const registry = { [genuine.package_id]: registryRecord(genuine) };
  fs.writeFileSync(path.join(dir, 'registry.json'), JSON.stringify(registry, null, 2));
  fs.writeFileSync(path.join(dir, 'fixtures.json'), JSON.stringify({
    registeredId: genuine.package_id,
    otherId: other.package_id,
    files: Object.fromEntries(Object.keys(files).map((n) => [n, path.join(dir, n + '.json')])),
    registry: path.join(dir, 'registry.json'),
  }, null, 2));
}

module.exports = { Float, f, writeJson, canonical, incidentBody, seal, registryRecord };

if (require.main === module) {
  if (process.argv.length !== 3) {
    console.error('usage: node fixtures.js DIR');
    process.exit(2);
  }
  main(process.argv[2]);
}
