// The controller's export members: reads everything the agency holds, page by page, builds
// the package in the page as the pages come and offers it as one download.
import { useCallback, useMemo, useRef, useState } from 'react';
import { loadDepartmentNames } from '../../data/directories';
import { loadTenantTimeZone } from '../../data/tenantCache';
import { instantToZonedTime } from '../../deadlines/timeZones';
import { downloadFile } from '../../kit/download';
import { friendlyError } from '../../kit/errors';
import type { MemberEntry } from '../../kit/labels';
import type { SectionHost } from '../controller/sections';
import { storedZipParts } from './storedZip';
import { readExportSheets } from './exportData';
import { exportBaseName, exportNotice, tenantExportCollector } from './tenantExport';

export interface ExportSlice {
  runExport: () => Promise<void>;
  exporting: boolean;
  exportError: string | null;
  /** rows read so far while the export runs, null otherwise */
  exportRowsRead: number | null;
}

export function useExportSlice(host: SectionHost): ExportSlice {
  const { lists, setNotice } = host;
  const [exporting, setExporting] = useState(false);
  const [exportError, setExportError] = useState<string | null>(null);
  const [exportRowsRead, setExportRowsRead] = useState<number | null>(null);
  const running = useRef(false);

  const members = useMemo(
    () => new Map<string, MemberEntry>(lists.members.map((m) => [m.userId, { displayName: m.displayName, email: m.email }])),
    [lists.members],
  );

  const runExport = useCallback(async () => {
    if (running.current) return;
    running.current = true;
    setExportError(null);
    setExporting(true);
    setExportRowsRead(0);
    try {
      const [deptNames, timeZone] = await Promise.all([loadDepartmentNames(), loadTenantTimeZone()]);
      const sheets = tenantExportCollector({ deptNames, timeZone, members });
      // every page read moves the count, so a large agency sees the export working
      let read = 0;
      await readExportSheets(sheets, (rows) => {
        read += rows;
        setExportRowsRead(read);
      });
      const localDate = instantToZonedTime(new Date().toISOString(), timeZone).date;
      const built = sheets.finish(localDate, lists.tenant?.name);
      downloadFile(`${exportBaseName(localDate)}.zip`, new Blob(storedZipParts(built.entries), { type: 'application/zip' }), 'application/zip');
      setNotice(exportNotice(built.counts.requests, built.counts.files, built.counts.events));
    } catch (failure) {
      setExportError(friendlyError(failure));
    } finally {
      running.current = false;
      setExporting(false);
      setExportRowsRead(null);
    }
  }, [lists.tenant, members, setNotice]);

  return { runExport, exporting, exportError, exportRowsRead };
}
