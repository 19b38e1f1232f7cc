// The exemption catalogue row the box editor offers as a box's legal reason.

/** One row of the merged exemption catalogue. */
export interface ExemptionOption {
  id: string;
  label: string;
  citation: string;
}
