export interface BuildInfoFooterProps {
  audience?: 'staff' | 'public';
}

/** Seam: the build footer arrives with the build-information task; until then the frames show none. */
export function BuildInfoFooter(_props: BuildInfoFooterProps) {
  return null;
}
