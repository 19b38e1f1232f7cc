// The anchor of the list bench: a plain graphql-js server over HTTPS holding the same rows
// in memory, answering the same list query (filter, limit, nextToken) with the same
// certificate, and checking each call's access token as the service does: its RS256
// signature against the service's key, its expiry, and its tenant, whose rows alone it
// lists. Prints "ready https://127.0.0.1:PORT" once it listens.
// Usage: node graphql-anchor.mjs GRAPHQL_DIR ROWS.json TLS_DIR SIGNING_KEY.pem
//   GRAPHQL_DIR: a folder where `graphql` from npm is installed (its node_modules' parent)
import { createPublicKey, verify } from "node:crypto";
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import https from "node:https";
import { join } from "node:path";

const [graphqlDir, rowsFile, tlsDir, signingKeyFile] = process.argv.slice(2);
const publicKey = createPublicKey(readFileSync(signingKeyFile));
const { buildSchema, execute, parse, validate } = createRequire(join(graphqlDir, "package.json"))("graphql");
const rows = JSON.parse(readFileSync(rowsFile, "utf8"));

const schema = buildSchema(`
  type Request {
    id: ID!
    tenantId: ID
    displayId: String
    status: String
    requesterName: String
    channel: String
    arrivalAt: String
    initialResponseDue: String
    substantiveResponseDue: String
    assignedRao: String
    updatedAt: String
  }
  type ModelRequestConnection { items: [Request]! nextToken: String }
  input ModelIDInput { eq: ID ne: ID beginsWith: ID }
  input ModelStringInput { eq: String ne: String beginsWith: String contains: String lt: String le: String gt: String ge: String }
  input ModelRequestFilterInput {
    id: ModelIDInput
    displayId: ModelStringInput
    status: ModelStringInput
    requesterName: ModelStringInput
    channel: ModelStringInput
    initialResponseDue: ModelStringInput
    and: [ModelRequestFilterInput]
    or: [ModelRequestFilterInput]
    not: ModelRequestFilterInput
  }
  type Query {
    listRequests(filter: ModelRequestFilterInput, limit: Int, nextToken: String): ModelRequestConnection
  }
`);

// The token's claims when its signature, algorithm and expiry hold; otherwise null.
function verifiedClaims(token) {
  const parts = String(token ?? "")
    .replace(/^Bearer /, "")
    .split(".");
  if (parts.length !== 3) return null;
  try {
    const header = JSON.parse(Buffer.from(parts[0], "base64url").toString());
    if (header.alg !== "RS256") return null;
    const signed = Buffer.from(`${parts[0]}.${parts[1]}`);
    if (!verify("sha256", signed, publicKey, Buffer.from(parts[2], "base64url"))) return null;
    const claims = JSON.parse(Buffer.from(parts[1], "base64url").toString());
    return typeof claims.exp === "number" && claims.exp * 1000 > Date.now() ? claims : null;
  } catch {
    return null;
  }
}

const compare = {
  eq: (v, x) => v === x,
  ne: (v, x) => v !== x,
  lt: (v, x) => v < x,
  le: (v, x) => v <= x,
  gt: (v, x) => v > x,
  ge: (v, x) => v >= x,
  beginsWith: (v, x) => typeof v === "string" && v.startsWith(x),
  contains: (v, x) => typeof v === "string" && v.includes(x),
};

function matches(row, filter) {
  if (!filter) return true;
  for (const [key, term] of Object.entries(filter)) {
    if (term === null || term === undefined) continue;
    if (key === "and" && !term.every((f) => matches(row, f))) return false;
    else if (key === "or" && !term.some((f) => matches(row, f))) return false;
    else if (key === "not" && matches(row, term)) return false;
    else if (key !== "and" && key !== "or" && key !== "not") for (const [op, x] of Object.entries(term)) if (!compare[op](row[key] ?? null, x)) return false;
  }
  return true;
}

const root = {
  listRequests: ({ filter, limit, nextToken }, context) => {
    const from = nextToken ? Number(Buffer.from(nextToken, "base64url").toString()) : 0;
    const want = Math.min(limit ?? 100, 5000);
    const items = [];
    let at = from;
    for (; at < rows.length && items.length < want; at++) if (rows[at].tenantId === context.tenantId && matches(rows[at], filter)) items.push(rows[at]);
    return { items, nextToken: at < rows.length ? Buffer.from(String(at)).toString("base64url") : null };
  },
};

const parsed = new Map();
const server = https.createServer(
  { cert: readFileSync(join(tlsDir, "server.pem")), key: readFileSync(join(tlsDir, "server-key.pem")), keepAliveTimeout: 60_000 },
  (req, res) => {
    let body = "";
    req.setEncoding("utf8");
    req.on("data", (c) => (body += c));
    req.on("end", () => {
      let answer;
      try {
        const claims = verifiedClaims(req.headers.authorization);
        if (!claims || !claims["custom:tenantId"]) {
          res.writeHead(401, { "content-type": "application/json" });
          res.end(JSON.stringify({ errors: [{ message: "Unauthorized" }] }));
          return;
        }
        const { query, variables } = JSON.parse(body);
        // a document seen before is parsed and validated once, as servers commonly cache it
        let document = parsed.get(query);
        if (!document) {
          document = parse(query);
          const errors = validate(schema, document);
          if (errors.length > 0) throw errors[0];
          parsed.set(query, document);
        }
        answer = execute({ schema, document, rootValue: root, variableValues: variables, contextValue: { tenantId: claims["custom:tenantId"] } });
      } catch (e) {
        answer = { errors: [{ message: String(e.message ?? e) }] };
      }
      const text = JSON.stringify(answer);
      res.writeHead(200, { "content-type": "application/json", "content-length": Buffer.byteLength(text) });
      res.end(text);
    });
  },
);
server.listen(0, "127.0.0.1", () => console.log(`ready https://127.0.0.1:${server.address().port}`));
process.on("SIGTERM", () => server.close(() => process.exit(0)));
