// usage: node web/serve.mjs FOLDER [PORT]
// Serves a static folder (the web build) on 127.0.0.1, on PORT (default 8080; 0 takes a free
// one), and prints its address. Files only: no listings, nothing outside the folder, GET and
// HEAD alone. The tests serve the page through serve() below.
import { createReadStream, statSync } from "node:fs";
import { createServer } from "node:http";
import { extname, resolve, sep } from "node:path";
import { pathToFileURL } from "node:url";

const kTypes = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".mjs": "text/javascript; charset=utf-8",
  ".wasm": "application/wasm", // streaming compilation needs this type
  ".data": "application/octet-stream",
  ".png": "image/png",
};

// Starts serving `folder`; resolves to the server and its address once it listens.
export function serve(folder, port = 8080) {
  const root = resolve(folder);
  const server = createServer((request, response) => {
    if (request.method !== "GET" && request.method !== "HEAD") {
      response.writeHead(405, { Allow: "GET, HEAD" }).end();
      return;
    }
    let path;
    try {
      path = decodeURIComponent(new URL(request.url, "http://127.0.0.1").pathname);
    } catch {
      response.writeHead(400).end();
      return;
    }
    if (path.endsWith("/")) path += "index.html";
    const file = resolve(root, "." + path);
    let size = -1;
    if (file.startsWith(root + sep)) {
      try {
        const stat = statSync(file);
        if (stat.isFile()) size = stat.size;
      } catch {}
    }
    if (size < 0) {
      response.writeHead(404, { "Content-Type": "text/plain" }).end("not found\n");
      return;
    }
    response.writeHead(200, {
      "Content-Type": kTypes[extname(file)] || "application/octet-stream",
      "Content-Length": size,
    });
    if (request.method === "HEAD") response.end();
    else createReadStream(file).pipe(response);
  });
  return new Promise((resolvePromise, reject) => {
    server.once("error", reject);
    server.listen(port, "127.0.0.1", () => {
      resolvePromise({ server, url: `http://127.0.0.1:${server.address().port}/` });
    });
  });
}

if (process.argv[1] && import.meta.url === pathToFileURL(resolve(process.argv[1])).href) {
  const [folder, port = "8080"] = process.argv.slice(2);
  if (!folder || !/^\d+$/.test(port)) {
    process.stderr.write("usage: node web/serve.mjs FOLDER [PORT]\n");
    process.exit(2);
  }
  serve(folder, Number(port)).then(
    ({ url }) => console.log(`Serving ${folder} at ${url} (Ctrl+C stops it)`),
    (error) => {
      process.stderr.write(`serve: ${error.message}\n`);
      process.exit(1);
    },
  );
}
