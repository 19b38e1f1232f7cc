// A stand-in for the generated data client in unit tests: every operation is looked up
// by "Model.op" or "mutations.name" in a table the test fills, and every call is recorded.
import { vi } from 'vitest';

export type FakeOperation = (...args: unknown[]) => Promise<unknown>;

export interface FakeDataClient {
  readonly operations: Map<string, FakeOperation>;
  readonly calls: { name: string; args: unknown[] }[];
  on(name: string, op: FakeOperation): void;
  callsOf(name: string): unknown[][];
  reset(): void;
  readonly client: object;
}

export function fakeDataClient(): FakeDataClient {
  const operations = new Map<string, FakeOperation>();
  const calls: { name: string; args: unknown[] }[] = [];
  const invoke =
    (name: string) =>
    (...args: unknown[]) => {
      calls.push({ name, args });
      const op = operations.get(name);
      if (!op) return Promise.reject(new Error(`no fake for ${name}`));
      return op(...args);
    };
  const group = (prefix: (key: string) => string) => new Proxy({}, { get: (_t, key) => (typeof key === 'string' ? invoke(prefix(key)) : undefined) });
  const client = {
    models: new Proxy({}, { get: (_t, model) => group((op) => `${String(model)}.${op}`) }),
    mutations: group((name) => `mutations.${name}`),
    queries: group((name) => `queries.${name}`),
  };
  return {
    operations,
    calls,
    on: (name, op) => void operations.set(name, vi.fn(op)),
    callsOf: (name) => calls.filter((c) => c.name === name).map((c) => c.args),
    reset: () => {
      operations.clear();
      calls.length = 0;
    },
    client,
  };
}
