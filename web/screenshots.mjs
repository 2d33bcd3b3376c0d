// usage: node web/screenshots.mjs WEB_BUILD DOCS
// The page's pictures in the README, taken in Debian's headless Chromium from the site of
// WEB_BUILD: DOCS/web-page.png on a desktop (1000 x 800, keyboard and mouse), and on a phone
// with its on-screen controls and 3 device pixels to a CSS pixel, DOCS/web-portrait.png
// (390 x 844, a picture of 1170 x 2532) and DOCS/web-landscape.png (844 x 390). Each is taken
// once hornets' title screen stands, the start screen tapped away. The phone's two are also the
// installed app's screenshots (web/manifest.webmanifest names their sizes).
import { join } from "node:path";

import { kPatience, startBrowser } from "../tests/web/browser.mjs";

const [build, docs] = process.argv.slice(2);
if (!build || !docs) {
  process.stderr.write("usage: node web/screenshots.mjs WEB_BUILD DOCS\n");
  process.exit(2);
}

const kShots = [
  { file: "web-page.png", width: 1000, height: 800, touch: false, ratio: 1 },
  { file: "web-portrait.png", width: 390, height: 844, touch: true, ratio: 3 },
  { file: "web-landscape.png", width: 844, height: 390, touch: true, ratio: 3 },
];
// Frames until the title screen has been drawn whole (two seconds of the board's time).
const kTitleFrames = 125;

const session = await startBrowser(join(build, "site"));
try {
  for (const shot of kShots) {
    const context = await session.browser.newContext({
      viewport: { width: shot.width, height: shot.height },
      hasTouch: shot.touch,
      isMobile: shot.touch,
      deviceScaleFactor: shot.ratio,
    });
    const page = await context.newPage();
    page.setDefaultTimeout(kPatience);
    await page.goto(session.url);
    await page.waitForFunction(() => window.cabinetPage && cabinetPage.running());
    if (shot.touch) await page.tap("#start");
    else await page.click("#start");
    const frames = await page.evaluate(() => cabinetPage.framesDrawn());
    await page.waitForFunction((n) => cabinetPage.framesDrawn() >= n, frames + kTitleFrames);
    await page.screenshot({ path: join(docs, shot.file) });
    console.log(`${join(docs, shot.file)}: ${shot.width} x ${shot.height} at ${shot.ratio}x`);
    await context.close();
  }
} finally {
  await session.close();
}
