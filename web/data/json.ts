/**
 * A stored or answered JSON value as it is meant: text is parsed (text that is no JSON
 * reads as undefined), anything else is taken as it is, for readers that then check its shape.
 */
export function parsedJson(value: unknown): unknown {
  if (typeof value !== 'string') return value;
  try {
    return JSON.parse(value) as unknown;
  } catch {
    return undefined;
  }
}
