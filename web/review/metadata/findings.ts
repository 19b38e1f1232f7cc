/** Where a raw finding came from; it decides the field's group. */
export type FindingOrigin = 'exif' | 'gps' | 'thumbnail' | 'xmp' | 'iptc' | 'text';

/** One raw piece of hidden information, before it is classed into a field. */
export interface Finding {
  origin: FindingOrigin;
  label: string;
  value?: string;
  /** Location data: a GPS tag, a place name, a geo keyword. */
  location: boolean;
}

export function finding(origin: FindingOrigin, label: string, value?: string, location = false): Finding {
  // an empty text carries nothing worth showing, so it counts as no value
  return value === undefined || value === '' ? { origin, label, location } : { origin, label, value, location };
}
