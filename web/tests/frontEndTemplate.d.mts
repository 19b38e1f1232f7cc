export const TEMPLATE_DIR: string;
export function buildFrontEndTemplate(): Promise<void>;
export function frontEndFor(outputs: string, dist: string): void;
