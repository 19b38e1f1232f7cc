// Prints an SRP exchange computed with the identity client's own SRP code, for fixed
// inputs, so the C++ test can check the service against what the client really does.
// Run: node service/tests/tools/srp-vector.mjs
import { fileURLToPath, pathToFileURL } from "node:url";
import { join } from "node:path";

const srp = join(fileURLToPath(new URL("../../../web/node_modules/@aws-amplify/auth/dist/esm/providers/cognito/utils/srp/", import.meta.url)));
const load = (p) => import(pathToFileURL(join(srp, p)).href);
const { default: BigInteger } = await load("BigInteger/BigInteger.mjs");
const { default: AuthenticationHelper } = await load("AuthenticationHelper/AuthenticationHelper.mjs");
const { INIT_N } = await load("constants.mjs");
const { getHashFromData } = await load("getHashFromData.mjs");
const { getHashFromHex } = await load("getHashFromHex.mjs");
const { getPaddedHex } = await load("getPaddedHex.mjs");
const { getHexFromBytes } = await load("getHexFromBytes.mjs");
const { getSignatureString } = await load("getSignatureString.mjs");
const { calculateA } = await load("calculate/calculateA.mjs");

const modPow = (base, e, m) => new Promise((res, rej) => base.modPow(e, m, (err, r) => (err ? rej(err) : res(r))));

// fixed inputs: the client's secret a, the server's secret b, salt, pool name, user id, password, timestamp
const inputs = {
  poolName: "Ab12Cd34E",
  userId: "5b0e3c1e-8f7a-4d2b-9c61-0a1b2c3d4e5f",
  password: "correct horse battery",
  saltHex: "8f3a0c11d2e4b5a6978877665544332f",
  aHex: "a1".repeat(64) + "5c".repeat(64),
  bHex: "3e".repeat(100) + "07".repeat(28),
  secretBlockB64: Buffer.from(Array.from({ length: 48 }, (_, i) => (i * 37 + 11) & 0xff)).toString("base64"),
  timestamp: "Tue Mar 4 09:05:07 UTC 2025",
};

const N = new BigInteger(INIT_N, 16);
const g = new BigInteger("2", 16);
const a = new BigInteger(inputs.aHex, 16);
const A = await calculateA({ a, g, N });
const helper = new AuthenticationHelper({ userPoolName: inputs.poolName, a, g, A, N });
// the server's side, the way the client's own formulas define it
const salt = new BigInteger(inputs.saltHex, 16);
const x = new BigInteger(getHashFromHex(getPaddedHex(salt) + getHashFromData(`${inputs.poolName}${inputs.userId}:${inputs.password}`)), 16);
const v = await modPow(g, x, N);
const b = new BigInteger(inputs.bHex, 16);
const B = helper.k
  .multiply(v)
  .add(await modPow(g, b, N))
  .mod(N);
const hkdf = await helper.getPasswordAuthenticationKey({ username: inputs.userId, password: inputs.password, serverBValue: B, salt });
const signature = getSignatureString({
  userPoolName: inputs.poolName,
  username: inputs.userId,
  challengeParameters: { SECRET_BLOCK: inputs.secretBlockB64 },
  dateNow: inputs.timestamp,
  hkdf,
});
console.log(JSON.stringify({ ...inputs, A: A.toString(16), verifier: v.toString(16), B: B.toString(16), hkdf: getHexFromBytes(hkdf), signature }, null, 2));
