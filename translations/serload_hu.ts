<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="hu_HU">
<context>
    <name>EComPort</name>
    <message>
        <source>Unable to open com port</source>
        <translation>A soros port nem nyitható meg</translation>
    </message>
    <message>
        <source>WriteFile function failed</source>
        <translation>A WriteFile függvény hibát jelzett</translation>
    </message>
    <message>
        <source>ReadFile function failed</source>
        <translation>A ReadFile függvény hibát jelzett</translation>
    </message>
    <message>
        <source>Invalid Async parameter</source>
        <translation>Érvénytelen Async paraméter</translation>
    </message>
    <message>
        <source>PurgeComm function failed</source>
        <translation>A PurgeComm függvény hibát jelzett</translation>
    </message>
    <message>
        <source>Unable to get async status</source>
        <translation>Az aszinkron állapot nem kérdezhető le</translation>
    </message>
    <message>
        <source>SetCommState function failed</source>
        <translation>A SetCommState függvény hibát jelzett</translation>
    </message>
    <message>
        <source>SetCommTimeouts failed</source>
        <translation>A SetCommTimeouts függvény hibát jelzett</translation>
    </message>
    <message>
        <source>SetupComm function failed</source>
        <translation>A SetupComm függvény hibát jelzett</translation>
    </message>
    <message>
        <source>ClearCommError function failed</source>
        <translation>A ClearCommError függvény hibát jelzett</translation>
    </message>
    <message>
        <source>GetCommModemStatus function failed</source>
        <translation>A GetCommModemStatus függvény hibát jelzett</translation>
    </message>
    <message>
        <source>EscapeCommFunction function failed</source>
        <translation>Az EscapeCommFunction függvény hibát jelzett</translation>
    </message>
    <message>
        <source>TransmitCommChar function failed</source>
        <translation>A TransmitCommChar függvény hibát jelzett</translation>
    </message>
    <message>
        <source>Cannot set SyncMethod while connected</source>
        <translation>A SyncMethod nem állítható be, amíg a kapcsolat fennáll</translation>
    </message>
    <message>
        <source>EnumPorts function failed</source>
        <translation>Az EnumPorts függvény hibát jelzett</translation>
    </message>
    <message>
        <source>Failed to store settings</source>
        <translation>A beállítások mentése nem sikerült</translation>
    </message>
    <message>
        <source>Failed to load settings</source>
        <translation>A beállítások betöltése nem sikerült</translation>
    </message>
    <message>
        <source>Link (un)registration failed</source>
        <translation>A link regisztrálása vagy a regisztráció törlése nem sikerült</translation>
    </message>
    <message>
        <source>Cannot change led state if ComPort is selected</source>
        <translation>A LED állapota nem módosítható, ha ComPort van kiválasztva</translation>
    </message>
    <message>
        <source>Cannot wait for event if event thread is created</source>
        <translation>Eseményre nem lehet várni, ha az eseményszál már létrejött</translation>
    </message>
    <message>
        <source>WaitForEvent method failed</source>
        <translation>A WaitForEvent metódus hibát jelzett</translation>
    </message>
</context>
<context>
    <name>Messages</name>
    <message>
        <source>The upload was successful</source>
        <translation>Az adatátvitel sikeres volt</translation>
    </message>
    <message>
        <source>Communication error! Try again!</source>
        <translation>Kommunikációs hiba! Próbálja újra!</translation>
    </message>
    <message>
        <source>Port error</source>
        <translation>Portelérési hiba</translation>
    </message>
    <message>
        <source>No IMG file loaded!</source>
        <translation>Nem töltött be IMG fájlt!</translation>
    </message>
    <message>
        <source>The IMG file cannot be opened!</source>
        <translation>Az IMG fájl nem nyitható meg!</translation>
    </message>
    <message>
        <source>Reading the IMG file failed!</source>
        <translation>Az IMG fájl olvasása nem sikerült!</translation>
    </message>
    <message>
        <source>The IMG file is too large: at most 16 MiB can be sent!</source>
        <translation>Az IMG fájl túl nagy: legfeljebb 16 MiB küldhető!</translation>
    </message>
    <message>
        <source>The upload was cancelled!</source>
        <translation>Az adatátvitel megszakítva!</translation>
    </message>
    <message>
        <source> (win error code: %1)</source>
        <translation> (Windows-hibakód: %1)</translation>
    </message>
    <message>
        <source>No permission for %1. Add your user to the &apos;dialout&apos; group: sudo adduser $USER dialout, then log in again.</source>
        <translation>Nincs engedélye a port megnyitására: %1. Vegye fel a felhasználóját a &apos;dialout&apos; csoportba: sudo adduser $USER dialout, majd jelentkezzen be újra.</translation>
    </message>
    <message>
        <source>%1 is in use by another program. Close the other program (another serload, a terminal program) and try again.</source>
        <translation>%1 foglalt, egy másik program használja. Zárja be a másik programot (egy másik serloadot, egy terminálprogramot), majd próbálja újra.</translation>
    </message>
    <message>
        <source>There is no device at %1 (%2). Is the adapter plugged in?</source>
        <translation>Nincs eszköz ezen az útvonalon: %1 (%2). Csatlakoztatta az adaptert?</translation>
    </message>
    <message>
        <source>%1 (%2) is no serial port. Name the adapter&apos;s device, such as /dev/ttyUSB0.</source>
        <translation>%1 (%2) nem soros port. Az adapter eszközét adja meg, például /dev/ttyUSB0.</translation>
    </message>
    <message>
        <source>The device went away: the adapter was unplugged or reset. Once it is back, the upload can be started again.</source>
        <translation>Az eszköz eltűnt: az adaptert kihúzták, vagy újraindult. Ha ismét elérhető, az adatátvitel újra elindítható.</translation>
    </message>
    <message>
        <source>Linux serial drivers have no 1.5 stop bits: set 1 or 2 stop bits.</source>
        <translation>A linuxos soros meghajtók nem ismerik az 1,5 stopbitet: állítson be 1 vagy 2 stopbitet.</translation>
    </message>
    <message>
        <source>CustomBaudRate=%1 in Settings.ini is no line speed: give the device&apos;s speed in bits per second, for example CustomBaudRate=115200.</source>
        <translation>A Settings.ini CustomBaudRate=%1 értéke nem átviteli sebesség: adja meg az eszköz sebességét bit/másodpercben, például CustomBaudRate=115200.</translation>
    </message>
    <message>
        <source>%1: %2.</source>
        <translation>%1: %2.</translation>
    </message>
    <message>
        <source>given for %1 on the command line</source>
        <translation>%1 eszközeként megadva a parancssorban</translation>
    </message>
    <message>
        <source>%1=%2 under [Devices] in Settings.ini</source>
        <translation>%1=%2 a Settings.ini [Devices] szakaszában</translation>
    </message>
    <message>
        <source>the default device of %1; a line %1=PATH under [Devices] in Settings.ini names another</source>
        <translation>%1 alapértelmezett eszköze; másikat a Settings.ini [Devices] szakaszában egy %1=ÚTVONAL sor adhat meg</translation>
    </message>
    <message>
        <source>does not exist</source>
        <translation>nem létezik</translation>
    </message>
    <message>
        <source>links in a loop</source>
        <translation>a linkek körbe mutatnak</translation>
    </message>
    <message>
        <source>link to %1, which does not exist</source>
        <translation>link, a célja (%1) nem létezik</translation>
    </message>
    <message>
        <source>not a terminal</source>
        <translation>nem terminál</translation>
    </message>
    <message>
        <source>no driver behind the device node</source>
        <translation>az eszközfájl mögött nincs meghajtó</translation>
    </message>
    <message>
        <source>no UART behind %1</source>
        <translation>%1 mögött nincs UART</translation>
    </message>
    <message>
        <source>unknown error</source>
        <translation>ismeretlen hiba</translation>
    </message>
    <message>
        <source>%1 is a folder, not a file</source>
        <translation>%1 mappa, nem fájl</translation>
    </message>
    <message>
        <source>%1 is not a regular file</source>
        <translation>%1 nem közönséges fájl</translation>
    </message>
    <message>
        <source>%1 cannot be read: %2</source>
        <translation>%1 nem olvasható: %2</translation>
    </message>
    <message>
        <source>%1 is larger than %2 bytes, too large for a settings file</source>
        <translation>%1 nagyobb %2 bájtnál, beállításfájlnak túl nagy</translation>
    </message>
    <message>
        <source>Cannot create the folder %1: %2</source>
        <translation>A %1 mappa nem hozható létre: %2</translation>
    </message>
    <message>
        <source>The folder %1 is not writable: %2</source>
        <translation>A %1 mappa nem írható: %2</translation>
    </message>
    <message>
        <source>%1 is read-only</source>
        <translation>%1 csak olvasható</translation>
    </message>
    <message>
        <source>Cannot write %1: %2</source>
        <translation>%1 nem írható: %2</translation>
    </message>
    <message>
        <source>Cannot sync %1: %2</source>
        <translation>%1 lemezre írása (sync) nem sikerült: %2</translation>
    </message>
    <message>
        <source>Cannot replace %1 with the new file: %2</source>
        <translation>%1 nem cserélhető le az új fájlra: %2</translation>
    </message>
    <message>
        <source>The file changed while it was being read</source>
        <translation>A fájl megváltozott olvasás közben</translation>
    </message>
    <message>
        <source>Larger than 16 MiB + %1 bytes</source>
        <translation>Nagyobb, mint 16 MiB + %1 bájt</translation>
    </message>
    <message>
        <source>Not a regular file but a directory</source>
        <translation>Nem közönséges fájl, hanem könyvtár</translation>
    </message>
    <message>
        <source>Not a regular file but a FIFO (named pipe)</source>
        <translation>Nem közönséges fájl, hanem FIFO (nevesített csővezeték)</translation>
    </message>
    <message>
        <source>Not a regular file but a character device</source>
        <translation>Nem közönséges fájl, hanem karakteres eszköz</translation>
    </message>
    <message>
        <source>Not a regular file but a block device</source>
        <translation>Nem közönséges fájl, hanem blokkos eszköz</translation>
    </message>
    <message>
        <source>Not a regular file but a socket</source>
        <translation>Nem közönséges fájl, hanem socket</translation>
    </message>
    <message>
        <source>Not a regular file</source>
        <translation>Nem közönséges fájl</translation>
    </message>
    <message>
        <source>not a COM name (COM1..COM%1); %2 is used. A device is named under [Devices], as COMn=PATH.</source>
        <translation>nem COM-név (COM1..COM%1), helyette %2. Eszközt a [Devices] szakaszban lehet megadni, COMn=ÚTVONAL alakban.</translation>
    </message>
    <message>
        <source>there is no such port, only COM1..COM%1; %2 is used.</source>
        <translation>nem létező port (csak COM1..COM%1 van), helyette %2.</translation>
    </message>
    <message>
        <source>not a known value; %1 is used.</source>
        <translation>ismeretlen érték, helyette %1.</translation>
    </message>
    <message>
        <source>not a standard speed; %1 is used. Other speeds are set as BaudRate=Custom and CustomBaudRate=%2.</source>
        <translation>nem szabványos sebesség, helyette %1. Más sebesség így állítható be: BaudRate=Custom és CustomBaudRate=%2.</translation>
    </message>
    <message>
        <source>not a whole number; %1 is used.</source>
        <translation>nem egész szám, helyette %1.</translation>
    </message>
    <message>
        <source>Linux serial drivers have no 1.5 stop bits; the port will not open until 1 or 2 is set.</source>
        <translation>a linuxos soros meghajtók nem ismerik az 1,5 stopbitet; a port addig nem nyitható meg, amíg 1-et vagy 2-t be nem állít.</translation>
    </message>
    <message>
        <source>not an absolute path; %1 is used.</source>
        <translation>nem teljes elérési út, helyette %1.</translation>
    </message>
    <message>
        <source>%1 names no port (COM1..COM%2); the line is ignored.</source>
        <translation>%1 nem portnév (COM1..COM%2), a sor kimarad.</translation>
    </message>
    <message>
        <source>Operation not permitted</source>
        <translation>A művelet nem engedélyezett</translation>
    </message>
    <message>
        <source>No such file or directory</source>
        <translation>Nincs ilyen fájl vagy könyvtár</translation>
    </message>
    <message>
        <source>Input/output error</source>
        <translation>Kimeneti/bemeneti hiba</translation>
    </message>
    <message>
        <source>No such device or address</source>
        <translation>Nem létező eszköz vagy cím</translation>
    </message>
    <message>
        <source>Permission denied</source>
        <translation>Engedély megtagadva</translation>
    </message>
    <message>
        <source>Device or resource busy</source>
        <translation>Az eszköz vagy erőforrás foglalt</translation>
    </message>
    <message>
        <source>File exists</source>
        <translation>A fájl már létezik</translation>
    </message>
    <message>
        <source>No such device</source>
        <translation>Nincs ilyen eszköz</translation>
    </message>
    <message>
        <source>Not a directory</source>
        <translation>Nem könyvtár</translation>
    </message>
    <message>
        <source>Is a directory</source>
        <translation>Ez egy könyvtár</translation>
    </message>
    <message>
        <source>Invalid argument</source>
        <translation>Érvénytelen argumentum</translation>
    </message>
    <message>
        <source>Inappropriate ioctl for device</source>
        <translation>Helytelen ioctl hívás az eszköznek</translation>
    </message>
    <message>
        <source>File too large</source>
        <translation>A fájl túl nagy</translation>
    </message>
    <message>
        <source>No space left on device</source>
        <translation>Nincs több hely a lemezen</translation>
    </message>
    <message>
        <source>Read-only file system</source>
        <translation>Írásvédett fájlrendszer</translation>
    </message>
    <message>
        <source>File name too long</source>
        <translation>Túl hosszú fájlnév</translation>
    </message>
    <message>
        <source>Too many levels of symbolic links</source>
        <translation>Túl sok szimbolikus link</translation>
    </message>
    <message>
        <source>Disk quota exceeded</source>
        <translation>Lemezkvóta túllépve</translation>
    </message>
    <message>
        <source>Resource temporarily unavailable</source>
        <translation>Erőforrás átmenetileg nem érhető el</translation>
    </message>
    <message>
        <source>%1. %2</source>
        <translation>%1. %2</translation>
    </message>
    <message>
        <source>Move it away, so that the settings file can take its place.</source>
        <translation>Helyezze át máshová, hogy a beállításfájl a helyére kerülhessen.</translation>
    </message>
    <message>
        <source>Check that your user may read it and that its disk is readable.</source>
        <translation>Ellenőrizze, hogy a felhasználója olvashatja-e, és hogy a lemeze olvasható-e.</translation>
    </message>
    <message>
        <source>A settings file holds a few hundred bytes: move this one away and set the port again.</source>
        <translation>Egy beállításfájl néhány száz bájtos: helyezze át ezt máshová, és állítsa be újra a portot.</translation>
    </message>
    <message>
        <source>Make the folder writable for your user; the settings stay as they were.</source>
        <translation>Tegye írhatóvá a mappát a felhasználója számára; a beállítások változatlanok maradtak.</translation>
    </message>
    <message>
        <source>Make it writable (chmod u+w) to keep new settings; it stays as it was.</source>
        <translation>Tegye írhatóvá (chmod u+w), hogy az új beállítások megmaradjanak; a fájl változatlan maradt.</translation>
    </message>
    <message>
        <source>Check the free space and the disk; the old file stays as it was.</source>
        <translation>Ellenőrizze a szabad helyet és a lemezt; a régi fájl változatlan maradt.</translation>
    </message>
    <message>
        <source>Create it, or make the folder above it writable for your user; the settings stay as they were.</source>
        <translation>Hozza létre, vagy tegye írhatóvá a felhasználója számára a fölötte levő mappát; a beállítások változatlanok maradtak.</translation>
    </message>
    <message>
        <source>The device did not answer at all. Is it in map-update mode (the display shows &quot;TERKEP FRISSITES, VAROM A PC ADATOKAT&quot;)? Is %1 (%2) its port? Is the cable plugged in?</source>
        <translation>A készülék egyáltalán nem válaszolt. Térképfrissítő módban van (a kijelzőn a &quot;TERKEP FRISSITES, VAROM A PC ADATOKAT&quot; felirat látható)? Valóban a %1 (%2) a portja? Be van dugva a kábel?</translation>
    </message>
    <message>
        <source>The device on %1 (%2) answered, but never as it should. Do the port settings (speed, data bits, parity, stop bits) match the device&apos;s? Is the cable long or poor?</source>
        <translation>A(z) %1 (%2) porton levő készülék válaszolt, de egyszer sem a várt módon. Egyeznek a port beállításai (sebesség, adatbitek, paritás, stopbitek) a készülékéivel? Nem túl hosszú vagy rossz minőségű a kábel?</translation>
    </message>
    <message>
        <source>The device stopped answering in the middle of the upload. Was it reset or switched off, or did the cable come loose? Put it in map-update mode again, then start the upload again.</source>
        <translation>A készülék az adatátvitel közben abbahagyta a válaszolást. Újraindult vagy kikapcsolt, esetleg kilazult a kábel? Tegye ismét térképfrissítő módba, majd indítsa újra az adatátvitelt.</translation>
    </message>
    <message>
        <source>An outcome this version does not know: %1</source>
        <translation>Ezen változat számára ismeretlen eredmény: %1</translation>
    </message>
    <message>
        <source>Image: %1, %2 bytes</source>
        <translation>IMG fájl: %1, %2 bájt</translation>
    </message>
    <message>
        <source>Image: %1</source>
        <translation>IMG fájl: %1</translation>
    </message>
    <message>
        <source>Port: %1 (%2)</source>
        <translation>Port: %1 (%2)</translation>
    </message>
    <message>
        <source>serial number %1</source>
        <translation>sorozatszám: %1</translation>
    </message>
    <message>
        <source>Line: %1 bit/s, data bits %2, parity %3, stop bits %4, flow control %5</source>
        <translation>Vonal: %1 bit/s, adatbitek: %2, paritás: %3, stopbitek: %4, adatfolyam-vezérlés: %5</translation>
    </message>
    <message>
        <source>Blocks: %1 sent, %2 skipped, of %3 · %4 attempts, %5 resends, %6 stalls · longest answer wait %7 s · %8</source>
        <translation>Blokkok: %1 elküldve, %2 kihagyva, összesen %3 · %4 kísérlet, %5 újraküldés, %6 elakadás · leghosszabb várakozás a válaszra %7 mp · %8</translation>
    </message>
    <message>
        <source>Names this version does not know: %1</source>
        <translation>Ezen változat számára ismeretlen nevek: %1</translation>
    </message>
    <message>
        <source>Trace: %1</source>
        <translation>Nyomkövetés: %1</translation>
    </message>
    <message>
        <source>the upload journal could not be written: %1</source>
        <translation>a feltöltési napló nem írható: %1</translation>
    </message>
    <message>
        <source>the upload&apos;s trace could not be written: %1</source>
        <translation>a feltöltés nyomkövetése nem írható: %1</translation>
    </message>
    <message>
        <source>the system&apos;s port %1</source>
        <translation>a rendszer %1 portja</translation>
    </message>
    <message>
        <source>%1 is no port: the ports are COM1..COM%2. Choose one in the port settings.</source>
        <translation>%1 nem port: a portok COM1..COM%2. Válasszon egyet a port beállításainál.</translation>
    </message>
    <message>
        <source>not a COM name (COM1..COM%1); no upload starts until one is set.</source>
        <translation>nem COM-név (COM1..COM%1); amíg nincs ilyen megadva, adatátvitel nem indul.</translation>
    </message>
    <message>
        <source>there is no such port, only COM1..COM%1; no upload starts until one of them is set.</source>
        <translation>nem létező port (csak COM1..COM%1 van); amíg ezek egyike nincs megadva, adatátvitel nem indul.</translation>
    </message>
    <message>
        <source>no device path; %1 is used.</source>
        <translation>nincs megadva eszközútvonal, helyette %1.</translation>
    </message>
    <message>
        <source>a control character in the path; %1 is used.</source>
        <translation>vezérlőkarakter van az útvonalban, helyette %1.</translation>
    </message>
    <message>
        <source>%1: a symbolic link points to itself. Name the adapter&apos;s device, such as /dev/ttyUSB0.</source>
        <translation>%1: egy szimbolikus link önmagára mutat. Az adapter eszközét adja meg, például /dev/ttyUSB0.</translation>
    </message>
    <message>
        <source>%1: %2. Close programs that are not needed, then try again.</source>
        <translation>%1: %2. Zárja be a nem szükséges programokat, majd próbálja újra.</translation>
    </message>
    <message>
        <source>Too many open files</source>
        <translation>Túl sok a megnyitott fájl</translation>
    </message>
    <message>
        <source>Too many open files in system</source>
        <translation>Túl sok a megnyitott fájl a rendszerben</translation>
    </message>
    <message>
        <source>Cannot allocate memory</source>
        <translation>Nem foglalható le memória</translation>
    </message>
    <message>
        <source>%1 is a symbolic link, not a file of its own</source>
        <translation>%1 szimbolikus hivatkozás, nem önálló fájl</translation>
    </message>
    <message>
        <source>The folder %1 does not exist</source>
        <translation>A(z) %1 mappa nem létezik</translation>
    </message>
    <message>
        <source>Another program kept %1 locked for %2 s</source>
        <translation>Egy másik program %2 másodpercig zárolva tartotta a következőt: %1</translation>
    </message>
</context>
<context>
    <name>QAbstractFileIconProvider</name>
    <message>
        <source>Drive</source>
        <translation>Meghajtó</translation>
    </message>
    <message>
        <source>Unknown</source>
        <translation>Ismeretlen</translation>
    </message>
    <message>
        <source>Folder</source>
        <comment>All other platforms</comment>
        <translation>Mappa</translation>
    </message>
</context>
<context>
    <name>QCommandLineParser</name>
    <message>
        <source>Displays help on commandline options.</source>
        <translation>Megjeleníti a parancssori kapcsolók súgóját.</translation>
    </message>
    <message>
        <source>Displays help including Qt specific options.</source>
        <translation>Megjeleníti a súgót a Qt saját kapcsolóival együtt.</translation>
    </message>
</context>
<context>
    <name>SerloadCli</name>
    <message>
        <source>present</source>
        <translation>jelen van</translation>
    </message>
    <message>
        <source>absent: %1</source>
        <translation>nincs jelen: %1</translation>
    </message>
    <message>
        <source>device %1</source>
        <translation>eszköz: %1</translation>
    </message>
    <message>
        <source>manufacturer %1</source>
        <translation>gyártó: %1</translation>
    </message>
    <message>
        <source>serial number %1</source>
        <translation>sorozatszám: %1</translation>
    </message>
    <message>
        <source>configured port</source>
        <translation>beállított port</translation>
    </message>
    <message>
        <source>no permission to open it (yet)</source>
        <translation>(még) nincs engedély a megnyitásához</translation>
    </message>
    <message>
        <source>in use by another program</source>
        <translation>egy másik program használja</translation>
    </message>
    <message>
        <source>Wait up to N seconds for the port to be plugged in and free before uploading; exit status 3 when it is not.</source>
        <translation>Feltöltés előtt legfeljebb N másodpercig vár, hogy a port csatlakoztatva és szabad legyen; ha nem lesz, a kilépési kód 3.</translation>
    </message>
    <message>
        <source>--wait needs a whole number of seconds, not &apos;%1&apos;</source>
        <translation>a --wait értéke egész számú másodperc legyen, nem &apos;%1&apos;</translation>
    </message>
    <message>
        <source>Waiting for %1 at %2 (up to %3 s): %4</source>
        <translation>Várakozás a %1 portra (%2, legfeljebb %3 s): %4</translation>
    </message>
    <message>
        <source>%1 at %2 is ready%3.</source>
        <translation>A %1 port (%2) készen áll%3.</translation>
    </message>
    <message>
        <source>%1 was not ready within %2 s.</source>
        <translation>A %1 port %2 s alatt nem állt készen.</translation>
    </message>
    <message>
        <source>Try &apos;serload-cli --help&apos;.</source>
        <translation>További információ: &apos;serload-cli --help&apos;.</translation>
    </message>
    <message>
        <source>--%1 must be one of %2, not &apos;%3&apos;</source>
        <translation>a --%1 értéke csak ezek egyike lehet: %2; nem &apos;%3&apos;</translation>
    </message>
    <message>
        <source>%1 or %2</source>
        <translation>%1 vagy %2</translation>
    </message>
    <message>
        <source>The image to upload.</source>
        <translation>A feltöltendő IMG fájl.</translation>
    </message>
    <message>
        <source>Line speed in bits per second.</source>
        <translation>Átviteli sebesség bit/másodpercben.</translation>
    </message>
    <message>
        <source>5, 6, 7 or 8.</source>
        <translation>5, 6, 7 vagy 8.</translation>
    </message>
    <message>
        <source>none, odd, even, mark or space.</source>
        <translation>none, odd, even, mark vagy space.</translation>
    </message>
    <message>
        <source>none, hardware or software.</source>
        <translation>none, hardware vagy software.</translation>
    </message>
    <message>
        <source>--list-ports takes no image file</source>
        <translation>a --list-ports mellett nem adható meg IMG fájl</translation>
    </message>
    <message>
        <source>no image file given</source>
        <translation>nincs megadva IMG fájl</translation>
    </message>
    <message>
        <source>one image file at a time</source>
        <translation>egyszerre csak egy IMG fájl adható meg</translation>
    </message>
    <message>
        <source>serload-cli: warning: %1, going on with the options given: %2</source>
        <translation>serload-cli: figyelmeztetés: %1, a futás a megadott kapcsolókkal folytatódik: %2</translation>
    </message>
    <message>
        <source>--port needs COM1..COM%1 or a device path, not &apos;%2&apos;</source>
        <translation>a --port értéke COM1..COM%1 vagy egy eszköz elérési útja legyen, nem &apos;%2&apos;</translation>
    </message>
    <message>
        <source>--baud needs a positive whole number, not &apos;%1&apos;</source>
        <translation>a --baud értéke pozitív egész szám legyen, nem &apos;%1&apos;</translation>
    </message>
    <message>
        <source>--stop-bits %1: Linux serial drivers have no %1 stop bits; use %2</source>
        <translation>--stop-bits %1: a linuxos soros meghajtókban nincs %1 stopbit; használható: %2</translation>
    </message>
    <message>
        <source>serload-cli: warning: %1: %2</source>
        <translation>serload-cli: figyelmeztetés: %1: %2</translation>
    </message>
    <message>
        <source>%1% %2/%3 frames %4 kB/s %5 left</source>
        <translation>%1% %2/%3 keret %4 kB/s hátra %5</translation>
    </message>
    <message>
        <source>serload-cli: the upload journal cannot be read: %1</source>
        <translation>serload-cli: a feltöltési napló nem olvasható: %1</translation>
    </message>
    <message>
        <source>No uploads in the journal yet (%1).</source>
        <translation>A naplóban még nincs feltöltés (%1).</translation>
    </message>
    <message>
        <source>serload-cli: warning: %1</source>
        <translation>serload-cli: figyelmeztetés: %1</translation>
    </message>
    <message>
        <source>With --journal: every upload the journal holds.</source>
        <translation>A --journal mellett: a napló összes feltöltése.</translation>
    </message>
    <message>
        <source>Leave the frames&apos; data out of the trace: addresses, the device&apos;s answers and times only.</source>
        <translation>A nyomkövetésbe ne kerüljenek a blokkok adatai: csak a címek, a készülék válaszai és az idők.</translation>
    </message>
    <message>
        <source>--journal takes no image file</source>
        <translation>a --journal mellé nem kell képfájl</translation>
    </message>
    <message>
        <source>--journal and --list-ports go one at a time</source>
        <translation>a --journal és a --list-ports egyszerre nem adható meg</translation>
    </message>
    <message>
        <source>--all goes with --journal</source>
        <translation>a --all csak a --journal mellett használható</translation>
    </message>
    <message>
        <source>--trace goes with an upload</source>
        <translation>a --trace csak feltöltéshez adható meg</translation>
    </message>
    <message>
        <source>--trace needs a file name</source>
        <translation>a --trace után fájlnév kell</translation>
    </message>
    <message>
        <source>--trace-no-data goes with --trace TRACE</source>
        <translation>a --trace-no-data csak a --trace TRACE mellett használható</translation>
    </message>
    <message>
        <source>With --list-ports: a JSON array; with --journal: the entries as stored, one JSON object a line.</source>
        <translation>A --list-ports mellett: JSON tömb; a --journal mellett: a bejegyzések úgy, ahogy a naplóban állnak, soronként egy JSON objektum.</translation>
    </message>
    <message>
        <source>--json goes with --list-ports or --journal</source>
        <translation>a --json csak a --list-ports vagy a --journal mellett használható</translation>
    </message>
    <message>
        <source>List COM1..COM%1: device path, present or absent, and what is known of the device (no FILE needed).</source>
        <translation>Kilistázza a COM1..COM%1 portokat: eszközútvonal, jelen van-e, és amit az eszközről tudni lehet (FILE nem kell).</translation>
    </message>
    <message>
        <source>COM1..COM%1, or a device path.</source>
        <translation>COM1..COM%1 vagy egy eszköz elérési útja.</translation>
    </message>
    <message>
        <source>A COM name, COM1..COM%1.</source>
        <translation>Egy COM-név, COM1..COM%1.</translation>
    </message>
    <message>
        <source>--port needs a COM name, COM1..COM%1, not &apos;%2&apos;</source>
        <translation>a --port értéke COM-név legyen (COM1..COM%1), nem &apos;%2&apos;</translation>
    </message>
    <message>
        <source>serload-cli: note: the program&apos;s folder %1 cannot be written; settings are kept in %2, the upload journal in %3</source>
        <translation>serload-cli: megjegyzés: a program mappája (%1) nem írható; a beállítások helye: %2, a feltöltési naplóé: %3</translation>
    </message>
    <message>
        <source>Uploads a map image (IMG file) into a KORVAN GPS device, as the serload window does.

The port settings come from Settings.ini (section [ComPort], and [Devices] for the device behind
each COM name): beside this program, or in ~/.config/serload/ when it is installed. The options
below override them for this run only and nothing is written back; when all six are given, an
unreadable Settings.ini is only warned about. --port takes a COM name (COM1..COM16) or a device
path such as /dev/ttyUSB0 or /dev/pts/3. A --baud that is not one of the standard speeds is used
as a custom speed.

Progress goes to stderr: redrawn in place on a terminal, one line per tenth otherwise. The verdict
comes last: the success text on stdout, any failure on stderr, followed by a line on what to
check where there is one. Ctrl-C or SIGTERM cancels: the port is closed at once and no end
marker is sent.

Messages are in Hungarian when the locale asks for it (LANGUAGE, LC_ALL, LC_MESSAGES, LANG), in
English otherwise.

Exit status:
  0  the whole image went out and the end marker was sent
  1  communication error: the device did not acknowledge a frame in time
  2  usage error
  3  port error: the port could not be opened, set up or used, or Settings.ini not read
  4  file error: no file name; the file cannot be opened or read (a device, a pipe or a folder
     is no image); or it is 16 MiB + 512 bytes or larger, so that a whole 512-byte block starts
     at 16 MiB or beyond, where three address bytes cannot place it. Also the status of
     --journal, --list-ports, --help and --version when the journal cannot be read or
     their output cannot be written to stdout (stderr says why)
  5  cancelled by a signal</source>
        <translation>Térképet (IMG fájlt) tölt fel egy KORVAN GPS készülékre, ahogyan a serload ablaka is.

A port beállításai a Settings.ini fájlból származnak ([ComPort] szakasz, az egyes COM-nevek
mögötti eszközhöz pedig [Devices]): a program mellől, telepített programnál a ~/.config/serload/
mappából. Az alábbi kapcsolók csak erre a futásra írják felül ezeket, és a program semmit sem ír
vissza; ha mind a hat meg van adva, az olvashatatlan Settings.ini csak figyelmeztetést vált ki.
A --port COM-nevet (COM1..COM16) vagy eszközútvonalat fogad el, például /dev/ttyUSB0 vagy
/dev/pts/3. Ha a --baud nem szabványos sebességet ad meg, azt a program egyedi sebességként
használja.

Az előrehaladás a stderr-re kerül: terminálon helyben frissülő sorként, egyébként tizedenként egy
sorban. Az eredmény a végén következik: a sikerüzenet a stdout-ra, bármely hiba a stderr-re kerül,
ahol van mit ellenőrizni, alatta egy külön sorral. A Ctrl-C vagy a SIGTERM megszakítja a
feltöltést: a program a portot azonnal bezárja, és végjelet nem küld.

Az üzenetek magyarul jelennek meg, ha a nyelvi beállítás ezt kéri (LANGUAGE, LC_ALL, LC_MESSAGES,
LANG), egyébként angolul.

Kilépési kód:
  0  a teljes kép kiment a készülékre, és a végjel is elment
  1  kommunikációs hiba: a készülék nem nyugtázott időben egy keretet
  2  használati hiba
  3  porthiba: a port nem nyitható meg, nem állítható be vagy nem használható, vagy a Settings.ini
     nem olvasható
  4  fájlhiba: nincs fájlnév; a fájl nem nyitható meg vagy nem olvasható (egy eszköz, egy cső vagy
     egy mappa nem térképkép); vagy a mérete legalább 16 MiB + 512 bájt, így egy teljes 512 bájtos
     blokk 16 MiB-nál vagy azon túl kezdődne, ahová három címbájt már nem mutathat. Ez a kód
     akkor is, ha a --journal, --list-ports, --help vagy --version mellett a napló nem
     olvasható, vagy a kimenet nem írható a stdout-ra (az okát a stderr mondja meg)
  5  egy szignál megszakította</translation>
    </message>
    <message>
        <source>Print the last %1 uploads from the upload journal, oldest first (no FILE needed); with --json one JSON object a line, as stored. The journal is uploads.jsonl beside this program, or in ~/.local/state/serload/ when it is installed. Exit status 4 when it cannot be read or printed.</source>
        <translation>Kiírja a feltöltési napló utolsó %1 feltöltését, a legrégebbivel kezdve (FILE nem kell); --json mellett soronként egy JSON objektumot, ahogy a naplóban áll. A napló a program melletti uploads.jsonl, telepített programnál a ~/.local/state/serload/ mappában van. A kilépési kód 4, ha a napló nem olvasható vagy nem írható ki.</translation>
    </message>
    <message>
        <source>Uploads a map image (IMG file) into a KORVAN GPS device, as the serload window does.

The port settings come from Settings.ini (section [ComPort]): the one beside this program, or
%APPDATA%\serload\Settings.ini when it is installed. The options below override them for this run
only and nothing is written back; when all six are given, an unreadable Settings.ini is only
warned about. --port takes a COM name, COM1..COM%1, as Windows numbers the ports. A --baud that is
not one of the standard speeds is used as a custom speed.

Progress goes to stderr: redrawn in place in a console, one line per tenth otherwise. The verdict
comes last: the success text on stdout, any failure on stderr, followed by a line on what to check
where there is one. Ctrl-C, Ctrl-Break or closing the console cancels: the port is closed at once
and no end marker is sent.

Messages are in Hungarian when the locale asks for it (LANGUAGE, LC_ALL, LC_MESSAGES, LANG) or,
with none of these set, when Windows&apos; display language is Hungarian; in English otherwise.

Exit status:
  0  the whole image went out and the end marker was sent
  1  communication error: the device did not acknowledge a frame in time
  2  usage error
  3  port error: the port could not be opened, set up or used, or Settings.ini not read
  4  file error: no file name; the file cannot be opened or read (a device, a pipe or a folder
     is no image); or it is 16 MiB + 512 bytes or larger, so that a whole 512-byte block starts
     at 16 MiB or beyond, where three address bytes cannot place it. Also the status of
     --journal, --list-ports, --help and --version when the journal cannot be read or
     their output cannot be written to stdout (stderr says why)
  5  cancelled by Ctrl-C, Ctrl-Break or closing the console</source>
        <translation>Térképet (IMG fájlt) tölt fel egy KORVAN GPS készülékre, ahogyan a serload ablaka is.

A port beállításai a Settings.ini fájlból ([ComPort] szakasz) származnak: a program melletti
fájlból, telepített programnál a %APPDATA%\serload\Settings.ini fájlból. Az alábbi kapcsolók csak
erre a futásra írják felül ezeket, és a program semmit sem ír vissza; ha mind a hat meg van adva,
az olvashatatlan Settings.ini csak figyelmeztetést vált ki. A --port COM-nevet fogad el
(COM1..COM%1), ahogyan a Windows a portokat számozza. Ha a --baud nem szabványos sebességet ad
meg, azt a program egyedi sebességként használja.

Az előrehaladás a stderr-re kerül: konzolablakban helyben frissülő sorként, egyébként tizedenként
egy sorban. Az eredmény a végén következik: a sikerüzenet a stdout-ra, bármely hiba a stderr-re
kerül, ahol van mit ellenőrizni, alatta egy külön sorral. A Ctrl-C, a Ctrl-Break vagy a
konzolablak bezárása megszakítja a feltöltést: a program a portot azonnal bezárja, és végjelet
nem küld.

Az üzenetek magyarul jelennek meg, ha a nyelvi beállítás ezt kéri (LANGUAGE, LC_ALL, LC_MESSAGES,
LANG), vagy ha ezek egyike sincs megadva, és a Windows megjelenítési nyelve magyar; egyébként
angolul.

Kilépési kód:
  0  a teljes kép kiment a készülékre, és a végjel is elment
  1  kommunikációs hiba: a készülék nem nyugtázott időben egy keretet
  2  használati hiba
  3  porthiba: a port nem nyitható meg, nem állítható be vagy nem használható, vagy a Settings.ini
     nem olvasható
  4  fájlhiba: nincs fájlnév; a fájl nem nyitható meg vagy nem olvasható (egy eszköz, egy cső vagy
     egy mappa nem térképkép); vagy a mérete legalább 16 MiB + 512 bájt, így egy teljes 512 bájtos
     blokk 16 MiB-nál vagy azon túl kezdődne, ahová három címbájt már nem mutathat. Ez a kód
     akkor is, ha a --journal, --list-ports, --help vagy --version mellett a napló nem
     olvasható, vagy a kimenet nem írható a stdout-ra (az okát a stderr mondja meg)
  5  a Ctrl-C, a Ctrl-Break vagy a konzolablak bezárása megszakította</translation>
    </message>
    <message>
        <source>Print the last %1 uploads from the upload journal, oldest first (no FILE needed); with --json one JSON object a line, as stored. The journal is uploads.jsonl beside this program, or in %LOCALAPPDATA%\serload\ when it is installed. Exit status 4 when it cannot be read or printed.</source>
        <translation>Kiírja a feltöltési napló utolsó %1 feltöltését, a legrégebbivel kezdve (FILE nem kell); --json mellett soronként egy JSON objektumot, ahogy a naplóban áll. A napló a program melletti uploads.jsonl, telepített programnál a %LOCALAPPDATA%\serload\ mappában van. A kilépési kód 4, ha a napló nem olvasható vagy nem írható ki.</translation>
    </message>
    <message>
        <source>serload-cli: the output cannot be written: %1</source>
        <translation>serload-cli: a kimenet nem írható: %1</translation>
    </message>
    <message>
        <source>unknown error</source>
        <translation>ismeretlen hiba</translation>
    </message>
    <message>
        <source>Write this upload&apos;s trace to TRACE: every byte sent and received with its time, the frames&apos; data (the whole map) included. TRACE is a regular file (replaced once the upload ends) or a new name in a folder that exists; a device, a pipe or a folder is refused before the upload. A failed upload&apos;s trace, without data, is kept beside the journal in any case.</source>
        <translation>A feltöltés nyomkövetését a TRACE fájlba írja: minden küldött és fogadott bájtot az idejével, a blokkok adataival (a teljes térképpel) együtt. A TRACE közönséges fájl (a feltöltés végén felülíródik) vagy egy létező mappában új név lehet; eszközt, csövet vagy mappát a program már a feltöltés előtt visszautasít. A sikertelen feltöltés nyomkövetése adatok nélkül mindenképp megmarad a napló mellett.</translation>
    </message>
    <message>
        <source>--trace: %1</source>
        <translation>--trace: %1</translation>
    </message>
    <message>
        <source>serload-cli: another program holds the upload journal&apos;s lock %1; waiting for it up to %2 s (Ctrl-C gives the journal line up)</source>
        <translation>serload-cli: egy másik program tartja a feltöltési napló zárolását (%1); a program legfeljebb %2 másodpercig vár rá (Ctrl-C esetén lemond a napló bejegyzéséről)</translation>
    </message>
</context>
<context>
    <name>Startup</name>
    <message>
        <source>Try &apos;serload --help&apos;.</source>
        <translation>További információ: &apos;serload --help&apos;.</translation>
    </message>
    <message>
        <source>Uploads a map image (IMG file) into a KORVAN GPS device.</source>
        <translation>Térképet (IMG fájlt) tölt fel egy KORVAN GPS készülékre.</translation>
    </message>
    <message>
        <source>The image to put into the file box.</source>
        <translation>A fájlmezőbe kerülő IMG fájl.</translation>
    </message>
    <message>
        <source>one image file at a time</source>
        <translation>egyszerre csak egy IMG fájl adható meg</translation>
    </message>
    <message>
        <source>DISPLAY is not set</source>
        <translation>a DISPLAY nincs beállítva</translation>
    </message>
    <message>
        <source>serload: no display to open the window on (%1); run it from a desktop session, or use serload-cli</source>
        <translation>serload: nincs kijelző, amelyen az ablak megnyílhatna (%1); indítsa asztali munkamenetből, vagy használja a serload-cli programot</translation>
    </message>
    <message>
        <source>serload: cannot open the window (%1); run it from a desktop session, or use serload-cli</source>
        <translation>serload: az ablak nem nyitható meg (%1); indítsa asztali munkamenetből, vagy használja a serload-cli programot</translation>
    </message>
    <message>
        <source>Write the trace of each upload into FOLDER: every byte sent and received with its time, the frames&apos; data (the whole map) included.</source>
        <translation>Minden feltöltés nyomkövetését a FOLDER mappába írja: minden küldött és fogadott bájtot az idejével, a blokkok adataival (a teljes térképpel) együtt.</translation>
    </message>
    <message>
        <source>Leave the frames&apos; data out of the traces: addresses, answers and times only.</source>
        <translation>A nyomkövetésekbe ne kerüljenek a blokkok adatai: csak a címek, a válaszok és az idők.</translation>
    </message>
    <message>
        <source>--trace needs a folder</source>
        <translation>a --trace után mappa kell</translation>
    </message>
    <message>
        <source>--trace-no-data goes with --trace FOLDER</source>
        <translation>a --trace-no-data csak a --trace FOLDER mellett használható</translation>
    </message>
</context>
<context>
    <name>TfrmKorvan</name>
    <message>
        <source>%1 / %2 blocks</source>
        <translation>%1 / %2 blokk</translation>
    </message>
    <message>
        <source>%1: not connected (%2)</source>
        <translation>%1: nincs csatlakoztatva (%2)</translation>
    </message>
    <message>
        <source>New device: %1 — choose it with the port settings button</source>
        <translation>Új eszköz: %1 — a COM Port beállítása gombbal választható</translation>
    </message>
    <message>
        <source>Reading the IMG file: %1 kB</source>
        <translation>IMG fájl beolvasása: %1 kB</translation>
    </message>
    <message>
        <source>The file&apos;s name is not UTF-8, so it cannot be used:
%1
Rename it to a UTF-8 name in a terminal; if the name is Latin-1 (from an old archive, say), like this:
convmv -f latin1 -t utf8 --notest &apos;%2&apos;/*</source>
        <translation>A fájl neve nem UTF-8 kódolású, ezért nem használható:
%1
Nevezze át UTF-8 névre egy terminálban; ha a név Latin-1 (például régi archívumból), így:
convmv -f latin1 -t utf8 --notest &apos;%2&apos;/*</translation>
    </message>
    <message>
        <source>Settings.ini cannot be read</source>
        <translation>Settings.ini nem olvasható</translation>
    </message>
    <message>
        <source>Settings.ini read again</source>
        <translation>Settings.ini újra beolvasva</translation>
    </message>
    <message>
        <source>Upload</source>
        <translation>Adatátvitel</translation>
    </message>
    <message>
        <source>Stop the upload?
The map on the device will be incomplete.</source>
        <translation>Megszakítja az adatátvitelt?
A térkép a készüléken hiányos marad.</translation>
    </message>
    <message>
        <source> · %1 kB/s · %2 taken · %3 left</source>
        <translation> · %1 kB/s · eltelt %2 · hátra %3</translation>
    </message>
    <message>
        <source>Waiting for the device&apos;s answer … %1 / %2 s</source>
        <translation>Várakozás a készülék válaszára … %1 / %2 s</translation>
    </message>
    <message>
        <source> · %1 resends</source>
        <translation> · %1 újraküldés</translation>
    </message>
    <message>
        <source>%1 blocks sent, %2 skipped · %3 · %4 kB/s · %5 resends</source>
        <translation>%1 blokk elküldve, %2 kihagyva · %3 · %4 kB/s · %5 újraküldés</translation>
    </message>
    <message>
        <source>     Please choose the <byte value="xd"/>
IMG file to upload!</source>
        <translation>     Kérem válassza ki a <byte value="xd"/>
feltöltendő IMG fájlt!</translation>
    </message>
    <message>
        <source>Open the upload journal</source>
        <translation>Feltöltési napló megnyitása</translation>
    </message>
    <message>
        <source>There is no upload journal yet: %1</source>
        <translation>Még nincs feltöltési napló: %1</translation>
    </message>
    <message>
        <source>The upload journal could not be opened: %1</source>
        <translation>A feltöltési napló nem nyitható meg: %1</translation>
    </message>
    <message>
        <source>The program&apos;s folder %1 cannot be written; settings are kept in %2</source>
        <translation>A program mappája (%1) nem írható; a beállítások helye: %2</translation>
    </message>
</context>
</TS>
