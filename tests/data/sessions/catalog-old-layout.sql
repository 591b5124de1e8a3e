-- A session catalog in the layout of an earlier version: descriptors kept as JSON text
-- in descriptor_json, no descriptor_data, descriptor_encoding or inserted_at column,
-- and message rows whose updated_at was never filled in.
CREATE TABLE session_descriptors (
    id TEXT NOT NULL,
    source_id TEXT NOT NULL,
    provider_id TEXT NOT NULL,
    provider_name TEXT,
    project_path TEXT,
    title TEXT,
    started_at REAL,
    ended_at REAL,
    message_count INTEGER DEFAULT 0,
    prompt_count INTEGER DEFAULT 0,
    total_tokens INTEGER DEFAULT 0,
    sync_mode TEXT NOT NULL DEFAULT 'lite',
    updated_at REAL NOT NULL,
    descriptor_json TEXT,
    PRIMARY KEY (source_id, id)
);
INSERT INTO session_descriptors (id, source_id, provider_id, title, started_at, ended_at, updated_at, descriptor_json)
VALUES
  ('by-updated', 'mac-a', 'codex', 'a', 1700000000, 1700000500, 1700000900,
   '{"id":"by-updated","sourceID":"mac-a","sourceName":"Work Mac","provider":{"id":"codex","displayName":""},"title":"a","messageCount":0,"promptCount":0,"tokenUsage":{"inputTokens":0,"outputTokens":0,"cacheReadTokens":0,"cacheWriteTokens":0,"exactCostUSD":0},"topModels":[],"syncMode":"lite"}'),
  ('by-ended', 'mac-a', 'codex', 'b', 1700000000, 1700000500, 0,
   '{"id":"by-ended","sourceID":"mac-a","sourceName":"Work Mac","provider":{"id":"codex","displayName":""},"title":"b","messageCount":0,"promptCount":0,"tokenUsage":{"inputTokens":0,"outputTokens":0,"cacheReadTokens":0,"cacheWriteTokens":0,"exactCostUSD":0},"topModels":[],"syncMode":"lite"}'),
  ('by-started', 'mac-a', 'codex', 'c', 1700000000, NULL, 0,
   '{"id":"by-started","sourceID":"mac-a","sourceName":"Work Mac","provider":{"id":"codex","displayName":""},"title":"c","messageCount":0,"promptCount":0,"tokenUsage":{"inputTokens":0,"outputTokens":0,"cacheReadTokens":0,"cacheWriteTokens":0,"exactCostUSD":0},"topModels":[],"syncMode":"lite"}'),
  ('by-now', 'mac-a', 'codex', 'd', NULL, NULL, 0, 'not json');
CREATE TABLE session_messages (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    session_id TEXT NOT NULL,
    source_id TEXT NOT NULL,
    seq INTEGER NOT NULL DEFAULT 0,
    role TEXT NOT NULL,
    text TEXT,
    timestamp REAL,
    model TEXT,
    token_count INTEGER DEFAULT 0,
    inserted_at REAL NOT NULL,
    updated_at REAL,
    UNIQUE(source_id, session_id, seq)
);
INSERT INTO session_messages (session_id, source_id, seq, role, inserted_at, updated_at) VALUES
  ('by-updated', 'mac-a', 0, 'user', 1700000100, 0),
  ('by-updated', 'mac-a', 1, 'assistant', 1700000200, NULL),
  ('by-updated', 'mac-a', 2, 'user', 1700000300, 1700000350);
