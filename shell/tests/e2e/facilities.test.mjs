// Downloads, printing, clipboard, file choosers, framed PDFs and the pinned service
// certificate: what a browser tab gives a page, in the shell's own window.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from "node:fs";
import http from "node:http";
import https from "node:https";
import path from "node:path";
import { inflateSync } from "node:zlib";
import { after, before, describe, it } from "node:test";

import { freshProfile, installRecordingHandler, newSession, startDriver } from "./webdriver.mjs";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
async function waitForFile(file, ms = 60000) {
  for (const end = Date.now() + ms; Date.now() < end; await sleep(100)) {
    if (existsSync(file) && readFileSync(file).length > 0) return readFileSync(file);
  }
  throw new Error(`no ${file}`);
}

// The smallest PDF with one page of text that viewers accept.
function tinyPdf(text) {
  const objects = [
    "<< /Type /Catalog /Pages 2 0 R >>",
    "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 144] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
    null,
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
  ];
  const stream = `BT /F1 24 Tf 20 60 Td (${text}) Tj ET`;
  objects[3] = `<< /Length ${stream.length} >>\nstream\n${stream}\nendstream`;
  let out = "%PDF-1.4\n";
  const offsets = [];
  objects.forEach((body, i) => {
    offsets.push(out.length);
    out += `${i + 1} 0 obj\n${body}\nendobj\n`;
  });
  const xref = out.length;
  out += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const o of offsets) out += `${String(o).padStart(10, "0")} 00000 n \n`;
  out += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return out;
}

// The pixels of a WebDriver screenshot (8-bit RGB or RGBA, not interlaced), as RGBA.
function decodePng(png) {
  const width = png.readUInt32BE(16),
    height = png.readUInt32BE(20),
    depth = png[24],
    type = png[25];
  if (depth !== 8 || (type !== 2 && type !== 6) || png[28] !== 0) throw new Error(`unexpected PNG ${depth}/${type}`);
  const parts = [];
  for (let at = 8; at < png.length;) {
    const length = png.readUInt32BE(at),
      kind = png.toString("latin1", at + 4, at + 8);
    if (kind === "IDAT") parts.push(png.subarray(at + 8, at + 8 + length));
    at += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(parts));
  const channels = type === 6 ? 4 : 3,
    stride = width * channels;
  const rows = Buffer.alloc(height * stride);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    for (let x = 0; x < stride; x++) {
      const v = raw[y * (stride + 1) + 1 + x];
      const a = x >= channels ? rows[y * stride + x - channels] : 0;
      const b = y > 0 ? rows[(y - 1) * stride + x] : 0;
      const c = x >= channels && y > 0 ? rows[(y - 1) * stride + x - channels] : 0;
      const p = a + b - c,
        pa = Math.abs(p - a),
        pb = Math.abs(p - b),
        pc = Math.abs(p - c);
      const predictor = [0, a, b, (a + b) >> 1, pa <= pb && pa <= pc ? a : pb <= pc ? b : c][filter];
      rows[y * stride + x] = (v + predictor) & 0xff;
    }
  }
  const at = (x, y) => {
    const i = y * stride + x * channels;
    return [rows[i], rows[i + 1], rows[i + 2]];
  };
  return { width, height, at };
}

describe("web-view facilities", { timeout: 600000 }, () => {
  let profile, driver, session, saveDir, server, serverUrl, record;

  before(async () => {
    profile = freshProfile();
    saveDir = path.join(profile.dir, "saved");
    mkdirSync(saveDir);
    writeFileSync(path.join(profile.dir, "scan.pdf"), "%PDF-1.4 scan");
    record = installRecordingHandler(profile, ["http", "https", "mailto", "tel"]);
    // A signed download address: another origin that answers with an attachment.
    server = http.createServer((req, res) => {
      res.writeHead(200, { "content-type": "application/pdf", "content-disposition": 'attachment; filename="court-packet.pdf"' });
      res.end("%PDF-1.7 packet");
    });
    await new Promise((r) => server.listen(0, "127.0.0.1", r));
    serverUrl = `http://127.0.0.1:${server.address().port}/signed?X-Amz-Signature=abc`;
    driver = await startDriver({
      ...profile.env,
      LEDGROVE_TEST_SAVE_DIR: saveDir,
      LEDGROVE_TEST_PRINT_FILE: path.join(profile.dir, "printed.pdf"),
    });
    session = await newSession(driver);
    await session.waitFor("return document.readyState === 'complete'", "the page to load");
  });

  after(async () => {
    await session?.close();
    driver?.stop();
    server?.close();
    profile?.remove();
  });

  const addControl = (html) =>
    session.exec(
      `const d = document.createElement("div"); d.style.cssText = "position:fixed;top:0;left:0;z-index:99999;background:#fff"; d.innerHTML = arguments[0]; document.body.append(d); return true;`,
      [html],
    );

  it("saves a blob download under its suggested name and stays on the page", async () => {
    await session.exec(`
      const a = document.createElement("a");
      a.href = URL.createObjectURL(new Blob(["id,status\\r\\nREQ-2026-0101,open\\r\\n"], { type: "text/csv" }));
      a.download = "request-log-2026-12-15.csv";
      document.body.append(a); a.click(); a.remove(); return true;`);
    const bytes = await waitForFile(path.join(saveDir, "request-log-2026-12-15.csv"));
    assert.equal(bytes.toString(), "id,status\r\nREQ-2026-0101,open\r\n");
    assert.equal(await session.get("/url"), "ledgrove://localhost/");
  });

  it("saves a signed download address as a file instead of leaving the page", async () => {
    await session.exec("window.location.href = arguments[0]; return true;", [serverUrl]);
    const bytes = await waitForFile(path.join(saveDir, "court-packet.pdf"));
    assert.equal(bytes.toString(), "%PDF-1.7 packet");
    assert.equal(await session.get("/url"), "ledgrove://localhost/");
    assert.equal(await session.exec("return typeof window.__FRAME_INTERNALS__"), "object");
  });

  it("prints the page to a PDF file with no printer installed", async () => {
    const bytes = await waitForFile(path.join(profile.dir, "printed.pdf"));
    assert.equal(bytes.subarray(0, 5).toString(), "%PDF-");
  });

  it("writes the clipboard from a copy button", async () => {
    await addControl(
      `<button id="copy" onclick="navigator.clipboard.writeText('REQ-2026-0101').then(() => this.dataset.done = 'yes', (e) => this.dataset.done = String(e))">Copy</button>`,
    );
    await session.click("#copy");
    await session.waitFor("return document.getElementById('copy').dataset.done", "the copy to finish");
    assert.equal(await session.exec("return document.getElementById('copy').dataset.done"), "yes");
    assert.equal(execFileSync("xclip", ["-o", "-selection", "clipboard"], { encoding: "utf8" }), "REQ-2026-0101");
  });

  it("delivers a chosen file to the page's file input", async () => {
    // WebDriver answers the engine's file chooser itself, with the files it is given.
    await addControl(`<input id="pick" type="file" onchange="this.dataset.got = [...this.files].map(f => f.name + ':' + f.size).join(',')">`);
    const el = await session.post("/element", { using: "css selector", value: "#pick" });
    await session.post(`/element/${Object.values(el)[0]}/value`, { text: path.join(profile.dir, "scan.pdf") });
    await session.waitFor("return document.getElementById('pick').dataset.got", "the chosen file");
    assert.equal(await session.exec("return document.getElementById('pick').dataset.got"), "scan.pdf:13");
  });

  it("hands mail links and new windows to the system", async () => {
    await addControl(`<a id="mail" href="mailto:records@example.org?subject=FOIL">mail</a>`);
    await session.click("#mail");
    await session.exec("window.open('https://example.org/portal', '_blank'); return true;");
    for (let i = 0; i < 50; i++) {
      const opened = existsSync(record) ? readFileSync(record, "utf8") : "";
      if (opened.includes("mailto:") && opened.includes("https://example.org/portal")) break;
      await sleep(100);
    }
    const opened = readFileSync(record, "utf8").split("\n");
    assert.ok(opened.includes("mailto:records@example.org?subject=FOIL"), opened.join(" | "));
    assert.ok(opened.includes("https://example.org/portal"), opened.join(" | "));
    assert.equal(await session.get("/url"), "ledgrove://localhost/");
  });

  it("shows a PDF in a frame with the engine's viewer", async () => {
    await session.exec(
      `
      document.body.innerHTML = "";
      const f = document.createElement("iframe");
      f.style.cssText = "position:fixed;inset:0;width:100%;height:100%;border:0";
      f.src = URL.createObjectURL(new Blob([arguments[0]], { type: "application/pdf" }));
      document.body.append(f); return true;`,
      [tinyPdf("Ledgrove framed PDF")],
    );
    // the viewer: a white page on its grey backdrop, and the page's dark text once drawn;
    // an error page or a blank frame has no backdrop
    const grey = ([r, g, b]) => r < 235 && r > 150 && Math.abs(r - g) < 12 && Math.abs(g - b) < 12;
    const white = ([r, g, b]) => r > 245 && g > 245 && b > 245;
    const dark = ([r, g, b]) => r < 90 && g < 90 && b < 90;
    let png, look;
    for (const end = Date.now() + 120000; ; await sleep(200)) {
      png = Buffer.from(await session.get("/screenshot"), "base64");
      const { width, height, at } = decodePng(png);
      let text = 0;
      for (let y = Math.floor(height * 0.1); y < height * 0.7; y += 2)
        for (let x = Math.floor(width * 0.05); x < width * 0.6; x += 2) if (dark(at(x, y))) text++;
      look = { backdrop: grey(at(width >> 1, height - 10)) && grey(at(5, height >> 1)), page: white(at(width >> 2, height >> 2)), text };
      if ((look.backdrop && look.page && text > 20) || Date.now() > end) break;
    }
    const out = path.resolve("build/test-results");
    mkdirSync(out, { recursive: true });
    writeFileSync(path.join(out, "pdf-in-frame.png"), png);
    assert.ok(look.backdrop && look.page && look.text > 20, JSON.stringify(look));
  });
});

describe("the stand-in service's certificate", { timeout: 600000 }, () => {
  let profile, server, url, certFile;

  before(async () => {
    profile = freshProfile();
    certFile = path.join(profile.dir, "service.pem");
    const keyFile = path.join(profile.dir, "service.key");
    execFileSync(
      "openssl",
      [
        "req",
        "-x509",
        "-newkey",
        "ec",
        "-pkeyopt",
        "ec_paramgen_curve:prime256v1",
        "-nodes",
        "-keyout",
        keyFile,
        "-out",
        certFile,
        "-days",
        "2",
        "-subj",
        "/CN=127.0.0.1",
        "-addext",
        "subjectAltName=IP:127.0.0.1",
      ],
      { stdio: "ignore" },
    );
    server = https.createServer({ key: readFileSync(keyFile), cert: readFileSync(certFile) }, (req, res) => {
      res.writeHead(200, { "access-control-allow-origin": "ledgrove://localhost", "content-type": "application/json" });
      res.end('{"ok":true}');
    });
    await new Promise((r) => server.listen(0, "127.0.0.1", r));
    url = `https://127.0.0.1:${server.address().port}/graphql`;
  });

  after(() => {
    server?.close();
    profile?.remove();
  });

  const fetchFrom = async (args) => {
    const driver = await startDriver(profile.env);
    try {
      const session = await newSession(driver, args);
      await session.waitFor("return document.readyState === 'complete'", "the page to load");
      const r = await session.settle(
        "return fetch(arguments[0]).then((r) => r.json()).then((j) => [window.isSecureContext, typeof crypto.randomUUID(), j.ok])",
        [url],
      );
      await session.close();
      return r;
    } finally {
      driver.stop();
    }
  };

  it("is trusted for its host when the shell is told of it, and not otherwise", async () => {
    assert.deepEqual(await fetchFrom(["--automation", `--service-certificate=${certFile}`, "--service-host=127.0.0.1"]), {
      ok: true,
      value: [true, "string", true],
    });
    const untrusted = await fetchFrom(["--automation"]);
    assert.equal(untrusted.ok, false);
  });
});

describe("a cancelled save dialog", { timeout: 600000 }, () => {
  it("writes nothing", async () => {
    const profile = freshProfile();
    const driver = await startDriver({ ...profile.env, LEDGROVE_TEST_SAVE_DIR: "cancel" });
    try {
      const session = await newSession(driver);
      await session.waitFor("return document.readyState === 'complete'", "the page to load");
      await session.exec(`
        const a = document.createElement("a");
        a.href = URL.createObjectURL(new Blob(["x"])); a.download = "export.zip";
        document.body.append(a); a.click(); return true;`);
      await sleep(1500);
      const everything = readdirSync(profile.dir, { recursive: true }).map(String);
      assert.ok(!everything.some((f) => f.endsWith("export.zip")), everything.join(" "));
      await session.close();
    } finally {
      driver.stop();
      profile.remove();
    }
  });
});
