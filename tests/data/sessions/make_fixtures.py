#!/usr/bin/env python3
"""Writes the session record fixtures of this folder from their documented JSON forms.

Each record is written twice, compact:
  NAME.reference-date.json  dates as seconds since 2001-01-01 (fractions kept), keys in
                            declaration order, "/" escaped: the catalog database's form.
  NAME.iso8601.json         dates as ISO 8601 UTC whole seconds, keys sorted, "/" escaped:
                            the session store's and sync payloads' form (unpretty).
Run it from anywhere; it rewrites the files next to itself.
"""
import datetime
import json
import os

HERE = os.path.dirname(os.path.abspath(__file__))
REFERENCE = datetime.datetime(2001, 1, 1, tzinfo=datetime.timezone.utc)


class Instant:
    def __init__(self, seconds_since_2001):
        self.seconds = seconds_since_2001


def number(value):
    # Integral doubles are written without a fraction.
    return int(value) if float(value).is_integer() else value


def convert(value, iso):
    if isinstance(value, Instant):
        if iso:
            moment = REFERENCE + datetime.timedelta(seconds=int(value.seconds // 1))
            return moment.strftime("%Y-%m-%dT%H:%M:%SZ")
        return number(value.seconds)
    if isinstance(value, dict):
        return {key: convert(item, iso) for key, item in value.items() if item is not None}
    if isinstance(value, list):
        return [convert(item, iso) for item in value]
    if isinstance(value, float):
        return number(value)
    return value


def write(name, record, dated=True):
    forms = [("reference-date", False), ("iso8601", True)] if dated else [("plain", False)]
    for suffix, iso in forms:
        text = json.dumps(convert(record, iso), ensure_ascii=False, separators=(",", ":"), sort_keys=iso)
        with open(os.path.join(HERE, f"{name}.{suffix}.json"), "w", encoding="utf-8") as file:
            file.write(text.replace("/", "\\/"))


def usage(i, o, r, w, cost):
    return {"inputTokens": i, "outputTokens": o, "cacheReadTokens": r, "cacheWriteTokens": w, "exactCostUSD": cost}


def model(mid, name, sessions, messages, tokens):
    return {"id": mid, "displayName": name, "sessionCount": sessions, "messageCount": messages, "tokenUsage": tokens}


def tool(tid, name, calls, errors):
    return {"id": tid, "displayName": name, "callCount": calls, "errorCount": errors}


CLAUDE = {"id": "claude", "displayName": "Claude Code"}

descriptor = {
    "id": "s-1", "sourceID": "mac-a", "sourceName": "Work Mac \u00e9", "provider": CLAUDE,
    "projectPath": "/Users/dev/brinkvault", "title": "Fix the \"login\" flow", "startedAt": Instant(762000000.25),
    "endedAt": Instant(762003600.5), "messageCount": 42, "promptCount": 7,
    "tokenUsage": usage(1200, 3400, 56000, 780, 1.25),
    "topModels": [model("claude-opus", "Opus", 1, 30, usage(1000, 3000, 50000, 700, 1.1)),
                  model("claude-haiku", "Haiku", 1, 12, usage(200, 400, 6000, 80, 0.15))],
    "syncMode": "promptsAndAnswers", "transcriptUpdatedAt": Instant(762003700),
}
minimal_descriptor = {
    "id": "s-2", "sourceID": "mac-a", "sourceName": "Work Mac", "provider": {"id": "codex", "displayName": ""},
    "title": "rollout-2025-01-01.jsonl", "messageCount": 0, "promptCount": 0,
    "tokenUsage": usage(0, 0, 0, 0, 0.0), "topModels": [], "syncMode": "lite",
}

messages = [
    {"id": "m1", "role": "user", "text": "Why does login fail?\nSee /var/log", "timestamp": Instant(762000001),
     "toolCalls": []},
    {"id": "m2", "role": "assistant", "text": "Looking \u2026", "timestamp": Instant(762000002.75),
     "model": {"id": "claude-opus", "displayName": "Opus"}, "tokenUsage": usage(10, 20, 30, 40, 0.5),
     "toolCalls": [{"id": "t1", "name": "Read", "timestamp": Instant(762000003), "inputSummary": "src/login.ts",
                    "isError": False},
                   {"id": "t2", "name": "Bash"}],
     "metadata": {"contextUsagePercentage": 42.5, "timeToFirstChunk": 0.85, "streamDuration": 3.5,
                  "assistantActiveTime": 12.25, "thinkingTokens": 120, "tokenUsageSource": "native",
                  "tokenUsageEstimator": "bpe", "reasoningEffort": "high", "interactionMode": "auto",
                  "autonomyLevel": "3", "autonomyMode": "full", "providerLock": "anthropic",
                  "providerLockTimestamp": Instant(761990400)}},
    {"id": "m3", "role": "toolResult", "text": "", "toolCalls": [], "metadata": {}},
    {"id": "m4", "role": "meta", "text": "compacted", "timestamp": Instant(762000010), "toolCalls": []},
]

bundle = {
    "id": "s-1", "sourceID": "mac-a", "sourceName": "Work Mac \u00e9", "provider": CLAUDE,
    "sessionTitle": "Fix the login flow", "projectPath": "/Users/dev/brinkvault", "syncMode": "fullTranscript",
    "exportedAt": Instant(762004000), "messages": messages,
}
second_bundle = {
    "id": "s-2", "sourceID": "mac-a", "sourceName": "Work Mac", "provider": {"id": "codex", "displayName": "Codex"},
    "sessionTitle": "", "syncMode": "lite", "exportedAt": Instant(761000000), "messages": [],
}

day_one = {
    "bucketStart": Instant(761961600), "promptCount": 1, "messageCount": 2, "tokenUsage": usage(10, 20, 30, 40, 0.5),
    "modelUsage": [model("claude-opus", "Opus", 1, 1, usage(10, 20, 30, 40, 0.5))],
    "toolUsage": [tool("read", "Read", 1, 0), tool("bash", "Bash", 1, 1)],
}
day_two = {
    "bucketStart": Instant(762048000), "promptCount": 0, "messageCount": 1, "tokenUsage": usage(0, 0, 0, 0, 0.0),
    "modelUsage": [], "toolUsage": [],
}
summary = {
    "startedAt": Instant(762000001), "endedAt": Instant(762000010), "messageCount": 4, "promptCount": 1,
    "tokenUsage": usage(10, 20, 30, 40, 0.5),
    "topModels": [model("claude-opus", "Opus", 1, 1, usage(10, 20, 30, 40, 0.5))],
    "toolUsage": [tool("read", "Read", 1, 0), tool("bash", "Bash", 1, 1)],
    "dayBreakdowns": [day_one, day_two], "lastModelID": "claude-opus",
}
manifest = {
    "version": 1, "id": "s-1", "sourceID": "mac-a", "sourceName": "Work Mac \u00e9", "provider": CLAUDE,
    "sessionTitle": "Fix the login flow", "projectPath": "/Users/dev/brinkvault", "syncMode": "fullTranscript",
    "exportedAt": Instant(762004000), "summary": summary, "shardCount": 3,
}
aggregate = {
    "id": "claude-1739487600", "sourceID": "mac-a", "sourceName": "Work Mac", "provider": CLAUDE,
    "bucketStart": Instant(761180400), "granularity": "day", "sessionCount": 2, "promptCount": 9,
    "messageCount": 50, "tokenUsage": usage(1200, 3400, 56000, 780, 1.25),
    "modelUsage": [model("claude-opus", "Opus", 2, 30, usage(1000, 3000, 50000, 700, 1.1))],
    "toolUsage": [tool("edit", "Edit", 4, 1)],
}
week = dict(aggregate, id="claude-week", granularity="week", bucketStart=Instant(760665600.5), toolUsage=[])

write("descriptor", descriptor)
write("descriptor-minimal", minimal_descriptor)
write("bundle", bundle)
write("envelope", {"version": 1, "updatedAt": Instant(762004100), "bundles": [bundle, second_bundle]})
write("summary", summary)
write("manifest", manifest)
write("catalog", {"version": 1, "descriptors": [descriptor, minimal_descriptor], "aggregates": [aggregate, week],
                  "updatedAt": Instant(762004200)})
write("patch", {"patchVersion": 18446744073709551615, "upsertedDescriptors": [descriptor],
                "removedDescriptorIDs": ["mac-a|s-9", "s-8"], "patchedAt": Instant(762004300)})
write("visibility", {"showsSystem": False, "showsUser": True, "showsAssistant": True, "showsToolCalls": False},
      dated=False)
