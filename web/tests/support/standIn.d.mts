import type { ChildProcess } from 'node:child_process';

export const serviceBin: string;
export const DEMO_PASSWORD: string;

export type RunService = (args: string[], env?: Record<string, string>) => string;
export const runService: RunService;

export function insertRow(dataDir: string, tenant: string, model: string, fields: Record<string, unknown>): string;
export function insertRows(dataDir: string, tenant: string, model: string, rows: readonly Record<string, unknown>[]): number;

export interface ServeOptions {
  /** a command the service runs under, with its arguments, that execs it (`['prlimit', '--nofile=96:96']`) */
  wrapper?: string[];
  /** added to this process's environment */
  env?: Record<string, string>;
  /** drop what the service says on standard error */
  quiet?: boolean;
}

export function serve(args: string[], options?: ServeOptions): { process: ChildProcess; url: Promise<string> };
export function stopService(service: ChildProcess | undefined): Promise<void>;

export interface StandInOptions extends ServeOptions {
  /** names the data folder */
  name?: string;
  /** a folder to serve from instead of a fresh one (kept when the stand-in stops) */
  dataDir?: string;
  /** a TLS folder to start with, so that several stand-ins present one key */
  tls?: string;
  /** the demo agency first: `true` with its sample requests */
  demo?: true | { sampleRequests?: boolean; password?: string };
  /** operator commands that set the data folder up before the service starts */
  seed?: (run: RunService, dataDir: string) => void | Promise<void>;
  /** 0 (the default) for one the service picks */
  port?: number;
  /** further arguments of `serve` */
  serveArgs?: string[];
}

export interface StandIn {
  /** https://127.0.0.1:PORT */
  url: string;
  dataDir: string;
  process: ChildProcess;
  run: RunService;
  /** a signed access token for a made-up user of `tenant` with `roles` */
  mintToken: (tenant: string, sub: string, roles: string[]) => string;
  stop: () => Promise<void>;
}

export function startStandIn(options?: StandInOptions): Promise<StandIn>;
export function withDemoStack<T>(options: StandInOptions, body: (stack: StandIn) => Promise<T>): Promise<T>;
