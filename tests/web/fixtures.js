// Fixture packages for the page tests, made with `corvane sample` (the staged incident sealed with a fresh key).
//
//   node fixtures.js DIR BIN_DIR   writes into DIR:
//     genuine.json   a staged incident, registered in registry.json
//     other.json     a second staged incident (new ID and key), not registered
//     tampered.json  genuine.json with one character of the robot's serial number changed after sealing
//     registry.json  the verification registry: genuine's report ID -> its record
//     fixtures.json  the IDs and paths the tests read
'use strict';

const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

function sample(bin, file) {
  execFileSync(path.join(bin, 'corvane'), ['sample', '-o', file], { stdio: ['ignore', 'ignore', 'pipe'] });
  return fs.readFileSync(file, 'utf8');
}

// The record the registry keeps for a package (report ID -> record).
function registryRecord(pkg) {
  return {
    content_hash_sha256: pkg.seal.content_hash_sha256,
    robot_serial: pkg.robot.serial_number,
    manufacturer: pkg.robot.manufacturer,
    model: pkg.robot.model ?? null,
    firmware_version: pkg.robot.firmware_version ?? null,
    trigger_code: pkg.trigger.code,
    sealed_at_utc: pkg.seal.sealed_at_utc,
  };
}

function main(dir, bin) {
  fs.mkdirSync(dir, { recursive: true });
  const file = (name) => path.join(dir, name + '.json');
  const genuineText = sample(bin, file('genuine'));
  const otherText = sample(bin, file('other'));
  const genuine = JSON.parse(genuineText);
  const other = JSON.parse(otherText);

  const serial = JSON.stringify(genuine.robot.serial_number);
  const tamperedText = genuineText.replace(serial, serial.slice(0, -2) + (serial.at(-2) === '7' ? '8' : '7') + '"');
  if (tamperedText === genuineText) throw new Error('could not tamper with the sample package');
  fs.writeFileSync(file('tampered'), tamperedText);

  fs.writeFileSync(file('registry'), JSON.stringify({ [genuine.package_id]: registryRecord(genuine) }, null, 2));
  fs.writeFileSync(file('fixtures'), JSON.stringify({
    registeredId: genuine.package_id,
    otherId: other.package_id,
    registry: file('registry'),
    files: { genuine: file('genuine'), other: file('other'), tampered: file('tampered') },
  }, null, 2));
}

if (require.main === module) {
  if (process.argv.length !== 4) {
    console.error('usage: node fixtures.js DIR BIN_DIR');
    process.exit(2);
  }
  main(process.argv[2], process.argv[3]);
}
