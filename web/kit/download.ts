// Hands a file made in memory to the user: a browser saves it as a download, the desktop
// shell answers the same download with its save dialog.

/** Offers `content` as a file named `name`; the temporary address is released 10 s later. */
export function downloadFile(name: string, content: BlobPart, type: string): void {
  const url = URL.createObjectURL(new Blob([content], { type }));
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  link.style.display = 'none';
  document.body.append(link);
  link.click();
  link.remove();
  // released later, not at once: the engine may still be reading the address
  setTimeout(() => URL.revokeObjectURL(url), 10_000);
}

/** Offers PDF bytes as a file named `name`. */
export function downloadPdf(bytes: Uint8Array, name: string): void {
  downloadFile(name, bytes as Uint8Array<ArrayBuffer>, 'application/pdf');
}
