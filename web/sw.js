// The page's service worker: it keeps every file of the site in a cache of this build's own, so
// that after one visit the page loads and plays with no network at all. The build stamps in its
// hash and its files (web/stamp-site.mjs); a new build is a new worker, which takes over at
// once and drops the caches of the builds before it. The files a visit runs carry the build's
// hash in their names, and the page of a build asks for its own alone: so a page of another
// build than this worker's (the first visit after a new build, before the new worker has taken
// over) finds none of its files here and gets them all from the network, and a visit never
// mixes two builds.
"use strict";

const kBuild = "@BUILD@";
const kFiles = @FILES@;
const kCache = `cabinet-${kBuild}`;

self.addEventListener("install", (event) => {
  // Each file asked of the server afresh (revalidated), never from the browser's own cache,
  // which may still hold the build before.
  event.waitUntil(
    caches
      .open(kCache)
      .then((cache) => cache.addAll(kFiles.map((file) => new Request(file, { cache: "no-cache" }))))
      .then(() => self.skipWaiting()),
  );
});

self.addEventListener("activate", (event) => {
  event.waitUntil(
    caches
      .keys()
      .then((names) =>
        Promise.all(names.filter((n) => n.startsWith("cabinet-") && n !== kCache).map((n) => caches.delete(n))),
      )
      .then(() => self.clients.claim()),
  );
});

// The page itself (its HTML) from the network when it answers, so that a new build is seen at
// the next visit; from the cache when it does not, and then it is this build's page, kept when
// this worker was installed, never the page of another build that went by. Everything else
// from the cache when it is there (a file of this build), else from the network.
self.addEventListener("fetch", (event) => {
  const request = event.request;
  if (request.method !== "GET" || new URL(request.url).origin !== self.location.origin) return;
  if (request.mode === "navigate") {
    event.respondWith(
      fetch(request, { cache: "no-cache" })
        .catch(() => caches.match("index.html", { cacheName: kCache }))
        .then((response) => response || Response.error()),
    );
    return;
  }
  // (Looked up without opening the cache: a worker whose build has been replaced still answers
  // the requests of its last pages, and opening would make its dropped cache again, empty.)
  event.respondWith(
    caches.match(request, { cacheName: kCache, ignoreSearch: true }).then((cached) => cached || fetch(request)),
  );
});
