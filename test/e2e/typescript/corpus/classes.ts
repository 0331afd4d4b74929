// Classes: modifiers, generics, heritage, abstract and declared members.
interface Named { name: string }
interface Aged { age(): number }

class Base<T> {
  protected value: T;
  constructor(value: T) {
    this.value = value;
  }
  get current(): T { return this.value; }
  set current(v: T) { this.value = v; }
}

abstract class Animal<T = string> extends Base<T> implements Named, Aged {
  public name: string = 'animal';
  private static count: number = 0;
  protected readonly legs: number = 4;
  declare readonly brand: string;
  abstract sound(): string;
  abstract readonly kind: string;
  #secret: number = 42;
  optional?: number;
  definite!: string;
  [key: string]: unknown;

  constructor(value: T);
  constructor(value: T, name?: string) {
    super(value);
    if (name) this.name = name;
    Animal.count++;
  }

  public age(): number { return this.legs * 2; }
  protected static total(): number { return Animal.count; }
  override toString(): string { return `${this.name}(${this.sound()})`; }
  describe<U extends string>(this: Animal<T>, suffix: U): `${string}` {
    return this.name + suffix + this.#secret;
  }
  static create?(): void;
  static {
    Animal.count = 0;
  }
  public static get created(): number { return Animal.total(); }
}

class Dog extends Animal<number> {
  kind = 'dog';
  sound(): string { return 'woof'; }
  bark(times?: number): string[] {
    return Array.from({ length: times ?? 1 }, (): string => this.sound());
  }
}

const Cat = class<T> extends Base<T> implements Named {
  name = 'cat';
  private lives: number = 9;
  meow = (n: number): string => 'meow'.repeat(n) + this.lives;
};

const dog = new Dog(3, 'rex');
const cat = new Cat<string>('x');
console.log(String(dog), dog.age(), dog.bark(2), dog.describe('!'), Animal.created);
console.log(cat.meow(2), cat.current, Object.keys(dog).sort().join(','));
dog.current = 7;
console.log(dog.current, 'optional' in dog, dog.definite);
