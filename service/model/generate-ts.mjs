#!/usr/bin/env node
// Writes web/data/models.generated.ts from model-introspection.json, the one
// declaration of the data model that the service and the client library also read.
// `--check` compares instead of writing and exits 1 when the file is stale.
import { readFileSync, writeFileSync } from "node:fs";
import { dirname, join, relative } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const repo = join(here, "..", "..");
const source = join(here, "model-introspection.json");
const target = join(repo, "web", "data", "models.generated.ts");

const SCALAR_TS = {
  ID: "string",
  String: "string",
  AWSDate: "string",
  AWSDateTime: "string",
  AWSTime: "string",
  AWSEmail: "string",
  AWSURL: "string",
  AWSPhone: "string",
  AWSIPAddress: "string",
  // JSON fields travel as text; writers may also hand over the structured value
  AWSJSON: "string",
  Int: "number",
  Float: "number",
  AWSTimestamp: "number",
  Boolean: "boolean",
};

function tsType(type, { input = false } = {}) {
  if (typeof type === "string") {
    const t = SCALAR_TS[type];
    if (!t) throw new Error(`unknown scalar ${type}`);
    return input && type === "AWSJSON" ? "string | JsonValue" : t;
  }
  if (type.enum) return type.enum;
  if (type.nonModel) return type.nonModel;
  if (type.model) return type.model;
  throw new Error(`unknown type ${JSON.stringify(type)}`);
}

const constName = (name) => name.replace(/([a-z0-9])([A-Z])/g, "$1_$2").toUpperCase();

export function render(doc) {
  const out = [];
  out.push("// Generated from service/model/model-introspection.json by service/model/generate-ts.mjs.");
  out.push("// Do not edit: change the declaration and run `node service/model/generate-ts.mjs`.");
  out.push("");
  out.push("export type JsonValue = string | number | boolean | null | JsonValue[] | { [key: string]: JsonValue };");
  out.push("");
  out.push("// Value sets: stored fields hold plain text, so readers must still expect other values.");
  for (const e of Object.values(doc.enums)) {
    out.push(`export const ${constName(e.name)}_VALUES = ${JSON.stringify(e.values)} as const;`);
    out.push(`export type ${e.name} = (typeof ${constName(e.name)}_VALUES)[number];`);
  }
  out.push("");
  out.push(`export const MODEL_NAMES = ${JSON.stringify(Object.keys(doc.models))} as const;`);
  out.push("export type ModelName = (typeof MODEL_NAMES)[number];");
  out.push("");
  const field = (f, opts) => {
    const base = tsType(f.type, opts);
    const t = f.isArray ? `Array<${base} | null>` : base;
    return f.isRequired && !opts?.optional ? `${f.name}: ${t};` : `${f.name}?: ${t} | null;`;
  };
  for (const m of Object.values(doc.models)) {
    out.push(`/** One \`${m.name}\` row as a read returns it (relations are loaded separately). */`);
    out.push(`export interface ${m.name} {`);
    for (const f of Object.values(m.fields)) {
      if (typeof f.type === "object" && f.type.model) continue;
      out.push(`  ${field(f)}`);
    }
    out.push("}");
    const keys = (m.attributes ?? []).filter((a) => a.type === "key" && a.properties?.queryField);
    if (keys.length) {
      out.push(`export const ${constName(m.name)}_INDEX_QUERIES = ${JSON.stringify(keys.map((k) => k.properties.queryField))} as const;`);
    }
  }
  out.push("");
  for (const n of Object.values(doc.nonModels)) {
    out.push(`export interface ${n.name} {`);
    for (const f of Object.values(n.fields)) out.push(`  ${field(f, { optional: true })}`);
    out.push("}");
  }
  out.push("");
  for (const [kind, ops] of [
    ["QUERY", doc.queries],
    ["MUTATION", doc.mutations],
  ]) {
    out.push(`export const CUSTOM_${kind}_NAMES = ${JSON.stringify(Object.keys(ops))} as const;`);
    for (const o of Object.values(ops)) {
      const name = o.name[0].toUpperCase() + o.name.slice(1);
      const args = Object.values(o.arguments ?? {});
      out.push(`export interface ${name}Args {`);
      for (const a of args) {
        const base = tsType(a.type, { input: true });
        const t = a.isArray ? `Array<${base}>` : base;
        const required = a.isArray ? !a.isArrayNullable : a.isRequired;
        out.push(required ? `  ${a.name}: ${t};` : `  ${a.name}?: ${t} | null;`);
      }
      out.push("}");
    }
  }
  out.push("");
  // Maps for typing a data client: rows per model, index-list keys, and per custom
  // operation its arguments and its result as the wire carries it.
  out.push("export interface ModelRows {");
  for (const m of Object.values(doc.models)) out.push(`  ${m.name}: ${m.name};`);
  out.push("}");
  out.push("export interface ModelIndexKeys {");
  for (const m of Object.values(doc.models)) {
    const keys = (m.attributes ?? []).filter((a) => a.type === "key" && a.properties?.queryField);
    const entries = keys.map((k) => `${k.properties.queryField}: '${k.properties.fields[0]}'`);
    out.push(`  ${m.name}: {${entries.length ? ` ${entries.join("; ")} ` : ""}};`);
  }
  out.push("}");
  for (const [kind, ops] of [
    ["Query", doc.queries],
    ["Mutation", doc.mutations],
  ]) {
    out.push(`export interface Custom${kind}Args {`);
    for (const o of Object.values(ops)) out.push(`  ${o.name}: ${o.name[0].toUpperCase() + o.name.slice(1)}Args;`);
    out.push("}");
    out.push(`export interface Custom${kind}Results {`);
    for (const o of Object.values(ops)) {
      const base = tsType(o.type);
      out.push(`  ${o.name}: ${o.isArray ? `Array<${base} | null>` : base};`);
    }
    out.push("}");
  }
  out.push("");
  return out.join("\n");
}

const doc = JSON.parse(readFileSync(source, "utf8"));
const text = render(doc);
if (process.argv.includes("--check")) {
  let current = "";
  try {
    current = readFileSync(target, "utf8");
  } catch {
    /* missing counts as stale */
  }
  if (current !== text) {
    console.error(`${relative(repo, target)} is out of date: run node service/model/generate-ts.mjs`);
    process.exit(1);
  }
} else {
  writeFileSync(target, text);
}
