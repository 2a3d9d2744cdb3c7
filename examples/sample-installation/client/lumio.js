// Tarvion web client (sample).
export function connect(url) { return fetch(url + "/api/status"); }
