// Tarvion dashboard client (sample).
export const panels = ["status", "queues", "users"];
