// Prints how long the shell takes from being started to its page's first load event,
// as the median of several cold starts, each with a fresh profile.
import { freshProfile, newSession, startDriver } from "../tests/e2e/webdriver.mjs";

const runs = Number(process.env.RUNS ?? 7);
const samples = [];
for (let i = 0; i < runs; i++) {
  const profile = freshProfile();
  const driver = await startDriver(profile.env);
  try {
    const started = Date.now();
    const session = await newSession(driver);
    await session.waitFor("return document.readyState === 'complete'", "the page to load");
    const loaded = await session.exec(
      "const nav = performance.getEntriesByType('navigation')[0]; return performance.timeOrigin + nav.loadEventEnd;",
    );
    samples.push(loaded - started);
    await session.close();
  } finally {
    driver.stop();
    profile.remove();
  }
}
samples.sort((a, b) => a - b);
const median = samples[Math.floor(samples.length / 2)];
console.log(`start to first load event: median ${median.toFixed(0)} ms over ${runs} runs`);
console.log(`samples (ms): ${samples.map((s) => s.toFixed(0)).join(" ")}`);
